# The application's own foundations beside the shared ones (common/core):
# one-shot and repeating timers, and the results of routes awaited on the UI
# thread.
velora_module(NAME app_core
  SOURCES core/timers.cpp core/route_result.cpp
  DEPS velora_core Qt6::Core QCoro6::Core)
