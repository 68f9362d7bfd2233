// The page of "qxmain ui": the game library, its actions and the live timeline. Plain JavaScript,
// served by the program itself; nothing is loaded from elsewhere. Every text that comes from the
// service goes into the page as text (textContent), never as markup.
'use strict';

// The buttons of each game: the host command it sends, its label, and when it can be used.
// A new command of the service is one row here (and one in the program's command table).
const COMMANDS = [
  { cmd: 'run', label: 'Run', when: (g) => g.installed && !g.running_count },
  { cmd: 'stop', label: 'Stop', when: (g) => g.running_count > 0 },
  { cmd: 'update', label: 'Check update', when: (g) => g.installed },
  { cmd: 'shortcuts', label: 'Shortcuts', when: (g) => g.installed },
  { cmd: 'folder', label: 'Folder', when: (g) => g.installed },
  { cmd: 'repair', label: 'Repair', when: (g) => g.installed && !g.repairing },
];
const PAGE = 1000;          // games asked for at a time
const TIMELINE_KEEP = 400;  // timeline entries shown

const EVENT_NAMES = { 496: 'update list', 497: 'latest version', 514: 'process count', 515: 'run status',
  519: 'game list', 520: 'gray answer', 529: 'repair tool ended' };

const $ = (id) => document.getElementById(id);
const games = new Map();  // game client id -> { data, row, cells }
let serviceRunning = false;
let ended = false;
let loadSerial = 0;

// The token came in the address; the cookie carries it from now on, the address bar no longer.
if (location.search) history.replaceState(null, '', '/');

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

async function call(method, name, body, query) {
  const opts = { method, headers: {}, credentials: 'same-origin' };
  if (body !== undefined) {
    opts.headers['Content-Type'] = 'application/json';
    opts.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch('/api/' + name + (query ? '?' + new URLSearchParams(query) : ''), opts);
  } catch (e) {
    showEnded();
    throw e;
  }
  let json = {};
  try { json = await res.json(); } catch (e) { /* an empty answer */ }
  return { status: res.status, json };
}
const get = (name, query) => call('GET', name, undefined, query);
const post = (name, body) => call('POST', name, body || {});

function notice(text, bad) {
  const n = $('notice');
  n.textContent = text;
  n.classList.toggle('bad', !!bad);
}

// --- the library ---------------------------------------------------------------------------------

function compareVersions(a, b) {
  const pa = String(a).split('.').map(Number), pb = String(b).split('.').map(Number);
  for (let i = 0; i < 3; i++) {
    if ((pa[i] || 0) !== (pb[i] || 0)) return (pa[i] || 0) < (pb[i] || 0) ? -1 : 1;
  }
  return 0;
}

function updateState(g) {
  if (!g.installed) return ['-', 'no'];
  if (!g.latest_version) return ['not checked', 'no'];
  if (g.latest_version === '-1') return ['check failed', 'bad'];
  if (!g.min_version_ok) return ['update required', 'bad'];
  if (compareVersions(g.latest_version, g.version) > 0) return ['update available', 'warn'];
  return ['up to date', 'ok'];
}

function grayState(g) {
  if (g.http_gray) return ['gray (HTTP)', 'gray'];
  if (g.gray_update) return ['gray', 'gray'];
  return ['-', 'no'];
}

function tag(cell, text, kind) {
  cell.textContent = '';
  cell.append(el('span', 'tag ' + kind, text));
}

function makeRow(id) {
  const row = el('tr');
  row.dataset.id = id;
  const cells = {};
  for (const c of ['name', 'state', 'where', 'version', 'latest', 'update', 'gray', 'running', 'actions']) {
    cells[c] = row.appendChild(el('td', 'c-' + c + (c === 'name' ? ' name' : c === 'actions' ? ' actions' : '')));
  }
  for (const c of COMMANDS) {
    const b = cells.actions.appendChild(el('button', '', c.label));
    b.type = 'button';
    b.dataset.cmd = c.cmd;
  }
  return { row, cells, data: null };
}

function paint(entry) {
  const g = entry.data, c = entry.cells;
  entry.row.dataset.name = String(g.name).toLowerCase();
  entry.row.dataset.installed = g.installed ? '1' : '0';
  entry.row.dataset.running = g.running_count > 0 ? '1' : '0';
  c.name.textContent = '';
  c.name.append(el('b', '', g.name), el('span', 'sub', 'id ' + g.game_client_id + ' · game ' + g.game_id));
  if (g.installed) {
    tag(c.state, 'installed', 'ok');
  } else {
    c.state.textContent = '';
    c.state.append(el('span', 'tag no', 'not installed'), el('div', 'sub', g.rejected || 'not found'));
  }
  c.where.textContent = '';
  if (g.path) c.where.append(el('div', 'path', g.path));
  if (g.found_by) c.where.append(el('div', 'sub', g.found_by));
  if (!g.path && !g.found_by) c.where.textContent = '-';
  c.version.textContent = g.installed ? g.version : '-';
  c.latest.textContent = g.latest_version && g.latest_version !== '-1' ? g.latest_version : '-';
  tag(c.update, ...updateState(g));
  tag(c.gray, ...grayState(g));
  if (g.running_count > 0) {
    tag(c.running, g.running_count === 1 ? 'running' : 'running ×' + g.running_count, 'run');
  } else if (g.repairing) {
    tag(c.running, 'repairing', 'warn');
  } else {
    c.running.textContent = '-';
  }
  for (const b of c.actions.children) {
    const command = COMMANDS.find((x) => x.cmd === b.dataset.cmd);
    b.disabled = !serviceRunning || !command.when(g);
  }
}

function setGame(data) {
  let entry = games.get(data.game_client_id);
  if (!entry) {
    entry = makeRow(data.game_client_id);
    games.set(data.game_client_id, entry);
  }
  entry.data = data;
  paint(entry);
  return entry;
}

function countShown() {
  let shown = 0;
  for (const e of games.values()) if (!e.row.hidden) shown++;
  $('count').textContent = shown === games.size ? games.size + ' games' : shown + ' of ' + games.size + ' games';
}

function applyFilter() {
  const f = $('filter').value.trim().toLowerCase();
  for (const e of games.values()) e.row.hidden = f !== '' && !e.row.dataset.name.includes(f);
  countShown();
}

// Loads the whole list, a page at a time, then puts every row in at once.
async function loadGames() {
  const serial = ++loadSerial;
  const list = [];
  // The service may answer fewer games than asked for (it bounds each answer's size): the next
  // page starts after the last game received.
  for (let first = 0; ;) {
    const { json } = await get('games', { first, count: PAGE });
    if (serial !== loadSerial) return;
    if (!json.ok) {
      notice('games: ' + (json.error || 'no answer'), true);
      return;
    }
    list.push(...json.result);
    first += json.result.length;
    if (json.result.length === 0 || first >= json.total) break;
  }
  const seen = new Set();
  const body = document.createDocumentFragment();
  for (const g of list) {
    seen.add(g.game_client_id);
    body.append(setGame(g).row);
  }
  for (const id of [...games.keys()]) if (!seen.has(id)) games.delete(id);
  const tbody = $('games').tBodies[0];
  tbody.textContent = '';
  tbody.append(body);
  $('games').classList.remove('stale');
  applyFilter();
}

// One game anew (after an update check: its versions and gray state changed).
async function loadGame(id) {
  const { json } = await get('games', { id });
  if (json.ok && json.result.length === 1) setGame(json.result[0]);
}

function repaintAll() {
  for (const e of games.values()) paint(e);
}

async function act(cmd, id) {
  const entry = games.get(id);
  const name = entry ? entry.data.name : 'game ' + id;
  notice(cmd + ' ' + name + '…');
  const { json } = await post('command', { cmd, game_client_id: id });
  notice(json.ok ? cmd + ' ' + name + ': done' : cmd + ' ' + name + ': ' + (json.error || 'failed'), !json.ok);
}

$('games').tBodies[0].addEventListener('click', (ev) => {
  const b = ev.target.closest('button[data-cmd]');
  if (!b || b.disabled) return;
  act(b.dataset.cmd, Number(b.closest('tr').dataset.id));
});

let filterPending = false;
$('filter').addEventListener('input', () => {
  if (filterPending) return;
  filterPending = true;
  requestAnimationFrame(() => {
    filterPending = false;
    applyFilter();
  });
});

$('refresh').addEventListener('click', async () => {
  const { json } = await post('command', { cmd: 'refresh' });
  notice(json.ok ? 'refresh: the game list is fetched again' : 'refresh: ' + (json.error || 'failed'), !json.ok);
});

$('quit').addEventListener('click', async () => {
  await post('quit');
  showEnded();
});

// --- the user --------------------------------------------------------------------------------------

function showUser(user) {
  $('signin').hidden = !!user;
  $('signedin').hidden = !user;
  $('who').textContent = user ? user.account + ' (' + user.uid + ')' : '';
}

$('signin').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  const digest = $('digest');
  const body = { uid: $('uid').value.trim(), account: $('account').value.trim(), psw_md5: digest.value };
  // The digest leaves the page with this request and is kept nowhere in it.
  digest.value = '';
  const { json } = await post('signin', body);
  body.psw_md5 = '';
  if (json.ok) {
    showUser(json.user);
    notice('signed in as ' + json.user.account);
  } else {
    notice('sign-in: ' + (json.error || 'failed'), true);
  }
});

$('signout').addEventListener('click', async () => {
  const { json } = await post('signout');
  showUser(null);
  notice(json.ok ? 'signed out' : 'sign-out: ' + (json.error || 'failed'), !json.ok);
});

// --- the service's state -------------------------------------------------------------------------

function showService(running) {
  const was = serviceRunning;
  serviceRunning = running;
  const pill = $('service');
  pill.dataset.state = running ? 'running' : 'stopped';
  pill.textContent = running ? 'service running' : 'service not running';
  const banner = $('banner');
  banner.hidden = running;
  banner.dataset.kind = 'stopped';
  banner.textContent = running ? '' :
    'The service is not running. Start qxservice; the library appears here as soon as it is up.';
  $('games').classList.toggle('stale', !running);
  $('refresh').disabled = !running;
  if (running !== was) repaintAll();
  return running && !was ? loadGames() : Promise.resolve();
}

function showEnded() {
  if (ended) return;
  ended = true;
  if (source) source.close();
  const pill = $('service');
  pill.dataset.state = 'ended';
  pill.textContent = 'qxmain ui ended';
  const banner = $('banner');
  banner.hidden = false;
  banner.dataset.kind = 'ended';
  banner.textContent = 'qxmain ui has ended: this page no longer reaches the platform. You can close it.';
  serviceRunning = false;
  repaintAll();
  for (const b of document.querySelectorAll('header button')) b.disabled = true;
}

// --- the timeline ----------------------------------------------------------------------------------

function gameName(id) {
  const e = games.get(Number(id));
  return e ? e.data.name : 'game ' + id;
}

const hex = (n) => '0x' + Number(n).toString(16);

// One line of text for an event of the timeline.
function describe(ev) {
  const d = ev.data;
  if (ev.kind === 'service') return d.running ? (d.ready ? 'service ready' : 'service running') : 'service not running';
  if (ev.kind === 'session') return d ? 'signed in as ' + d.account + ' (' + d.uid + ')' : 'signed out';
  if (ev.kind === 'out') {
    if (d.ui32ProtocolNum === 0x100) {
      return '→ service: ' + d.cmd + (d.game_client_id !== undefined ? ' ' + gameName(d.game_client_id) : '');
    }
    if (d.ui32ProtocolNum === 0x104) return '→ service: signed in (0x104)';
    if (d.ui32ProtocolNum === 0x106) return '→ service: signed out (0x106)';
    return '→ service: ' + hex(d.ui32ProtocolNum);
  }
  if (d.event === 'json') {
    const m = d.json, p = m.ui32ProtocolNum;
    if (p === 0x101) return '← service: start finished (0x101)';
    if (p === 0x180) return '← service: ' + m.cmd + (m.ok ? ' ok' : ' refused: ' + m.error);
    if (p === 0x181) {
      const what = EVENT_NAMES[m.event] || m.name;
      let text = '← event ' + m.event + ' ' + what;
      if (m.event === 514) text += ': ' + gameName(m.lparam) + ' ' + (m.wparam > 0 ? m.wparam + ' running' : 'ended');
      else if (m.event === 496 || m.event === 497) {
        text += ': ' + gameName(m.lparam) + (m.data && m.data.error_type === 0 ? ' latest ' + m.data.latest_version
          : ' failed');
      } else if (m.lparam) text += ': ' + gameName(m.lparam);
      return text;
    }
    if (p === 0x103) return '← service: logged-in games (' + ((m.GameAgentInfo || []).length) + ')';
    if (p === 0x109) return '← service: run result of ' + gameName((m.runGameResult || {}).ui32ProcessGameClientId);
    if (p === 0x105) return '← service: command ' + m.cmd;
    return '← service: ' + hex(p);
  }
  if (d.event === 'forward') return '← ' + d.sender + ': message ' + hex(d.msg_no);
  return '← ' + (d.sender || 'agent') + ': message ' + hex(d.msg_no);
}

// What an event changes in the library: only the rows it names.
function apply(ev) {
  const d = ev.data;
  if (ev.kind === 'service') {
    showService(d.running);
    return;
  }
  if (ev.kind === 'session') {
    showUser(d);
    return;
  }
  if (ev.kind !== 'in' || d.event !== 'json') return;
  const m = d.json;
  if (m.ui32ProtocolNum === 0x101) {
    loadGames();
  } else if (m.ui32ProtocolNum === 0x181) {
    const entry = games.get(Number(m.lparam));
    if (m.event === 519) {
      loadGames();
    } else if (m.event === 514 && entry) {
      entry.data.running_count = m.wparam;
      entry.data.running = m.wparam > 0 ? 1 : 0;
      paint(entry);
    } else if ((m.event === 496 || m.event === 497) && entry) {
      loadGame(Number(m.lparam));
    } else if ((m.event === 520 || m.event === 529) && entry) {
      loadGame(Number(m.lparam));  // a gray answer, a repair tool that ended
    }
  }
}

function addToTimeline(ev) {
  const li = el('li');
  li.dataset.kind = ev.kind;
  li.dataset.seq = ev.seq;
  const t = new Date(ev.at);
  li.append(el('time', '', t.toLocaleTimeString([], { hour12: false })), document.createTextNode(describe(ev)));
  li.title = JSON.stringify(ev.data);
  const list = $('events');
  list.prepend(li);
  while (list.children.length > TIMELINE_KEEP) list.lastChild.remove();
}

let source = null;
let lastSeq = 0;

function connect() {
  source = new EventSource('/api/events');
  source.onmessage = (m) => {
    const ev = JSON.parse(m.data);
    if (ev.seq <= lastSeq) return;
    lastSeq = ev.seq;
    addToTimeline(ev);
    apply(ev);
  };
  source.onerror = async () => {
    // The stream reconnects by itself; a program that ended answers nothing any more.
    try {
      await fetch('/api/state', { credentials: 'same-origin' });
    } catch (e) {
      showEnded();
    }
  };
}

async function start() {
  const { json } = await get('state');
  showUser(json.user);
  // The library first, so that the timeline's events name their games.
  await showService(!!(json.service && json.service.running)).catch(() => {});
  connect();
}

start();
