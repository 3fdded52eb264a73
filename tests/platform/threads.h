// Running one piece of work on several threads at once, on every platform the
// replay is built for: CreateThread on Windows (the cross toolchain's C++
// runtime has no std::thread there), std::thread elsewhere.
#pragma once

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace zembra::platform {

#if defined(_WIN32)
template <class Body>
struct ThreadStart {
  Body* body;
  int index;
};

// The thread procedure CreateThread wants: WINAPI (stdcall) on 32-bit x86.
template <class Body>
DWORD WINAPI RunThreadStart(LPVOID argument) {
  const ThreadStart<Body>* start = static_cast<const ThreadStart<Body>*>(argument);
  (*start->body)(start->index);
  return 0;
}
#endif

/// Calls body(i) for every i in [0, count) on count threads running at the
/// same time, and returns when all have finished: false if a thread could not
/// be started (its part did not run).
template <class Body>
bool RunOnThreads(int count, Body& body) {
#if defined(_WIN32)
  std::vector<ThreadStart<Body>> starts(count);
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) {
    starts[i] = {&body, i};
    const HANDLE thread = CreateThread(nullptr, 0, RunThreadStart<Body>, &starts[i], 0, nullptr);
    if (thread != nullptr) threads.push_back(thread);
  }
  if (!threads.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  }
  for (HANDLE thread : threads) CloseHandle(thread);
  return static_cast<int>(threads.size()) == count;
#else
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([&body, i] { body(i); });
  for (std::thread& thread : threads) thread.join();
  return true;
#endif
}

}  // namespace zembra::platform
