// A library that another fixture library imports by name.
extern "C" __declspec(dllexport) int dynlib_fixture_dependency_value() { return 6400; }
