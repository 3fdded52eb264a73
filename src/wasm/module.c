/* The WebAssembly module holds the two libraries as they are: this file only
 * gives the link a source of its own (the exports are listed in
 * CMakeLists.txt). */
