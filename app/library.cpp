// Identification of the application library, read by the program and tools.
extern "C" __attribute__((visibility("default"))) const char *velora_app_version() { return "0.9.2"; }
