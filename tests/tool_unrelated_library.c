/* A shared library that loads fine but has none of zembra's exports. */
int unrelated_function(int value) { return value + 1; }
