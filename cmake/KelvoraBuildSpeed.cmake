# Settings that trade what the build produces for how long it takes. Included once every target exists.

# qmlcachegen turns each QML function it can into C++, and compiling that C++ against the QML engine's private
# headers is the slowest part of a cold build (about 15 s of CPU per QML file). Bytecode alone runs the same QML
# (the engine interprets or JIT-compiles it) and builds in a fraction of that: what a quick first run wants.
option(KELVORA_QML_AOT "Compile QML functions to C++ ahead of time (OFF: bytecode only, a faster build)" ON)

if(NOT KELVORA_QML_AOT)
  kelvora_all_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(uri ${target} QT_QML_MODULE_URI)
    if(uri)
      set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
  endforeach()
endif()
