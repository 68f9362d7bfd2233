// The page of "qxmain ui" in a real browser: Debian's chromium, headless, driven by puppeteer-core
// (which downloads no browser). Each test starts "qxdemo ui" (the sample platform in a sandbox with
// qxmain ui as its main client) in a process group of its own and ends the whole group after.
//
//   node ui.test.js QXDEMO SCREENSHOT_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [qxdemo, shotDir] = process.argv.slice(2);
const BOUND = 60000;  // the longest wait for anything the platform does

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir || '.', name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch (e) { /* not here */ }
  }
  return null;
}

// "qxdemo ui ARGS" until it prints the page's address.
async function startPlatform(args) {
  const child = spawn(qxdemo, ['ui', ...args], { detached: true, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no address within the bound:\n' + out)), BOUND);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    child.on('exit', (code) => reject(new Error('qxdemo ended (' + code + '):\n' + out)));
  });
  child.stdout.on('data', (d) => { out += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    url,
    output: () => out,
    // SIGTERM to the demo (it ends its programs), then anything left of the group is killed.
    async stop() {
      try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* gone */ }
      const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone */ } }, 20000);
      await exited;
      clearTimeout(timer);
      try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* none left */ }
    },
  };
}

async function launchBrowser() {
  const executablePath = findOnPath('chromium');
  assert.ok(executablePath, 'chromium is not on PATH (./dev test --browser installs it)');
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + userDataDir, '--window-size=1500,800'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args, ignoreDefaultArgs: ['--headless=new'],
    defaultViewport: { width: 1500, height: 800 } });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

const rowState = (page, id) => page.$eval(`tr[data-id="${id}"]`, (r) => ({
  installed: r.dataset.installed, running: r.dataset.running, state: r.querySelector('.c-state').textContent,
  latest: r.querySelector('.c-latest').textContent, name: r.querySelector('.c-name b').textContent }));

const waitRow = (page, id, cond) => page.waitForFunction(
  (sel, c) => { const r = document.querySelector(sel); return r && r.dataset.running === c; },
  { timeout: BOUND }, `tr[data-id="${id}"]`, cond);

test('the library: every game with its state, run and stop, sign-in and out, live events', async () => {
  const platform = await startPlatform([]);
  const { browser, close } = await launchBrowser();
  try {
    const page = await browser.newPage();
    // No answer of the page's API holds a run-game token or the digest (32 hexadecimal digits).
    const leaks = [];
    page.on('response', async (res) => {
      if (!res.url().includes('/api/') || res.url().includes('/api/events')) return;
      const text = await res.text().catch(() => '');
      if (/[0-9a-f]{32}/i.test(text)) leaks.push(res.url() + ' ' + text);
    });
    await page.goto(platform.url);
    // The address loses its token once the cookie holds it.
    assert.strictEqual(new URL(page.url()).search, '');
    await page.waitForSelector('#service[data-state="running"]', { timeout: BOUND });
    await page.waitForFunction(() => document.querySelectorAll('#games tbody tr').length === 4, { timeout: BOUND });
    // The latest versions come from the update lists, as events.
    await page.waitForFunction(() => document.querySelector('tr[data-id="101"] .c-latest').textContent === '2.5.0',
      { timeout: BOUND });
    const expected = [
      { id: 101, name: 'Star Saga', installed: '1', state: 'installed' },
      { id: 102, name: 'River Tale', installed: '1', state: 'installed' },
      { id: 103, name: 'Iron Peak', installed: '1', state: 'installed' },
      { id: 104, name: 'Moon Gate', installed: '0', state: 'not installedno installed version' },
    ];
    for (const row of expected) {
      const got = await rowState(page, row.id);
      assert.strictEqual(got.name, row.name, 'game ' + row.id);
      assert.strictEqual(got.installed, row.installed, 'game ' + row.id);
      assert.strictEqual(got.state, row.state, 'game ' + row.id);
    }
    // Every event from here on arrives without a reload: this mark would be gone after one.
    await page.evaluate(() => { window.qxNoReload = true; });
    const eventsBefore = await page.$$eval('#events li', (l) => l.length);

    // Run needs a signed-in user.
    const digest = 'fe01ce2a7fbac8fafaed7c982a04e229';
    await page.type('#uid', '7');
    await page.type('#account', 'alice');
    await page.type('#digest', digest);
    await page.click('#signin-button');
    await page.waitForSelector('#signedin:not([hidden])', { timeout: BOUND });
    assert.strictEqual(await page.$eval('#who', (e) => e.textContent), 'alice (7)');
    assert.strictEqual(await page.$eval('#digest', (e) => e.value), '');

    await page.click('tr[data-id="101"] button[data-cmd="run"]');
    await waitRow(page, 101, '1');
    assert.match(await page.$eval('tr[data-id="101"] .c-running', (e) => e.textContent), /running/);
    fs.mkdirSync(shotDir, { recursive: true });
    await page.screenshot({ path: path.join(shotDir, 'ui-library.png') });

    await page.click('tr[data-id="101"] button[data-cmd="stop"]');
    await waitRow(page, 101, '0');

    await page.click('#signout');
    await page.waitForSelector('#signin:not([hidden])', { timeout: BOUND });
    assert.strictEqual(await page.$eval('#who', (e) => e.textContent), '');

    assert.strictEqual(await page.evaluate(() => window.qxNoReload), true);
    const timeline = await page.$$eval('#events li', (l) => l.map((e) => e.textContent));
    assert.ok(timeline.length > eventsBefore, 'the timeline grew');
    assert.ok(timeline.some((t) => /event 514 process count: Star Saga 1 running/.test(t)), timeline.join('\n'));
    assert.ok(timeline.some((t) => /event 514 process count: Star Saga ended/.test(t)), timeline.join('\n'));
    const html = await page.content();
    assert.ok(!html.includes(digest), 'the digest is not in the page');
    assert.deepStrictEqual(leaks, []);

    // The page's quit ends qxmain ui; the page says so, the demo then ends.
    await page.click('#quit');
    await page.waitForSelector('#service[data-state="ended"]', { timeout: BOUND });
  } finally {
    await close();
    await platform.stop();
  }
});

test('5000 games: all listed, filtered by name, an event repaints one row only', async () => {
  const platform = await startPlatform(['--games', '4996']);
  const { browser, close } = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(platform.url);
    // The service derives 5000 install states before it answers.
    await page.waitForFunction(() => document.querySelectorAll('#games tbody tr').length === 5000,
      { timeout: 3 * BOUND });
    assert.strictEqual(await page.$eval('#count', (e) => e.textContent), '5000 games');
    await page.type('#filter', 'library game 4321');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '1 of 5000 games',
      { timeout: BOUND });
    const shown = await page.$$eval('#games tbody tr:not([hidden])', (rows) => rows.map((r) => r.dataset.id));
    assert.deepStrictEqual(shown, ['5321']);
    // Clear the filter; mark every row node, then an event (a running game) arrives.
    await page.$eval('#filter', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
    await page.waitForFunction(() => document.querySelector('#count').textContent === '5000 games', { timeout: BOUND });
    await page.evaluate(() => { for (const r of document.querySelectorAll('#games tbody tr')) r.qxMark = true; });
    await page.type('#uid', '7');
    await page.type('#account', 'alice');
    await page.type('#digest', 'fe01ce2a7fbac8fafaed7c982a04e229');
    await page.click('#signin-button');
    await page.waitForSelector('#signedin:not([hidden])', { timeout: BOUND });
    await page.click('tr[data-id="101"] button[data-cmd="run"]');
    await waitRow(page, 101, '1');
    const unmarked = await page.$$eval('#games tbody tr', (rows) => rows.filter((r) => !r.qxMark).length);
    assert.strictEqual(unmarked, 0, 'no row was made anew');
    await page.click('tr[data-id="101"] button[data-cmd="stop"]');
    await waitRow(page, 101, '0');
  } finally {
    await close();
    await platform.stop();
  }
});
