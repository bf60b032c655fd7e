// A library that imports dynlib_fixture_dependency.dll, as a Mupen64Plus core
// imports the zlib, libpng and SDL2 DLLs shipped beside it.
extern "C" __declspec(dllimport) int dynlib_fixture_dependency_value();

extern "C" __declspec(dllexport) int dynlib_fixture_value() { return dynlib_fixture_dependency_value() + 1; }
