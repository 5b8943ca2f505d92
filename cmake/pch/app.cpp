// Compiled only to build the precompiled headers of cmake/pch/app.h, which
// every module reuses.
