# Warnings every target of ours is built with.
add_library(ka_warnings INTERFACE)
target_compile_options(ka_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${KA_WERROR}>:-Werror>)
