# The monotonic clock and timers on the Qt event loop, for the program and
# the plug-ins (each links its own copy).
add_library(zel_clock STATIC ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp)
target_link_libraries(zel_clock PUBLIC Qt6::Core)
zel_target_defaults(zel_clock)
