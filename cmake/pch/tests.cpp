// Compiled only to build the precompiled headers of cmake/pch/tests.h, which
// every test executable reuses.
