// Loading the built library at run time and finding its exports, the way a
// host does: LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
// elsewhere.
#pragma once

#include <string>

#include "zembra.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zembra::platform {

#if defined(_WIN32)
using LibraryHandle = HMODULE;
#else
using LibraryHandle = void*;
#endif

/// Whether exports can also be found by ordinal on this platform.
#if defined(_WIN32)
inline constexpr bool kHasOrdinals = true;
#else
inline constexpr bool kHasOrdinals = false;
#endif

/// Loads the library file at `path`; null on failure.
inline LibraryHandle OpenLibrary(std::string path) {
#if defined(_WIN32)
  for (char& c : path) {
    if (c == '/') c = '\\';  // LoadLibrary wants backslashes in paths
  }
  return LoadLibraryA(path.c_str());
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

/// Why the last OpenLibrary failed, for messages.
inline std::string LoadError() {
#if defined(_WIN32)
  return "error " + std::to_string(GetLastError());
#else
  const char* message = dlerror();
  return message ? message : "unknown error";
#endif
}

/// Unloads the library; true on success.
inline bool CloseLibrary(LibraryHandle library) {
#if defined(_WIN32)
  return FreeLibrary(library) != 0;
#else
  return dlclose(library) == 0;
#endif
}

/// The export called `name`; null when there is none.
inline ZembraFieldFunction FindByName(LibraryHandle library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<ZembraFieldFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, name)));
#else
  return reinterpret_cast<ZembraFieldFunction>(dlsym(library, name));
#endif
}

/// The export with the given ordinal (Windows only); null when there is none
/// or the platform has no ordinals.
inline ZembraFieldFunction FindByOrdinal(LibraryHandle library, int ordinal) {
#if defined(_WIN32)
  return reinterpret_cast<ZembraFieldFunction>(reinterpret_cast<void*>(
      GetProcAddress(library, MAKEINTRESOURCEA(static_cast<WORD>(ordinal)))));
#else
  (void)library;
  (void)ordinal;
  return nullptr;
#endif
}

}  // namespace zembra::platform
