// Thread timers and message-only windows over the calling thread's MessageLoop.
//
// A window belongs to the thread that created it; its procedure runs only there, from the loop.
// Handles are checked against a process-wide table, so a stale or forged handle is refused instead
// of being dereferenced. Other libraries (the agent transport) register handles of their own whose
// liveness they answer.
#pragma once

#include <functional>

#include "winport/Types.h"

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_TIMER 0x0113
#define WM_USER 0x0400

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  void* hIcon;
  void* hCursor;
  void* hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  void* hIconSm;
};
typedef WORD ATOM;

// Thread timers. With a null window the timer belongs to the calling thread: SetTimer returns a new
// nonzero id (the requested id is ignored, as Windows does) and |proc| runs on this thread while it
// pumps. With a window, |id| names the timer of that window and WM_TIMER reaches its procedure when
// |proc| is null.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Queues a message to the window's thread; false for a dead window.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Calls the procedure directly on the owning thread; from another thread it waits for it.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// User data of a window. The value is pointer-sized on this platform.
LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);
HMODULE GetModuleHandleW(LPCWSTR name);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

namespace winport {

// A handle whose liveness another library answers (an agent of another process). |alive| may be
// called from any thread. The handle stays known until UnregisterForeignWindow.
HWND RegisterForeignWindow(DWORD process_id, std::function<bool()> alive);
void UnregisterForeignWindow(HWND hwnd);

}  // namespace winport
