# kelvora_add_test(NAME SOURCES a.cpp ... LIBS target ... [LABELS unit|integration] [TIMEOUT s] [WRAPPER cmd ...])
# One Qt Test executable per unit of behaviour, registered with CTest. WRAPPER: a command that runs it (for
# example inside a session it starts).
function(kelvora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;WRAPPER" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test kelvora_test_support ${T_LIBS})
  add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "KELVORA_TEST_HOST=1;QT_QPA_PLATFORM=offscreen;KELVORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${T_ENV}")
endfunction()

# kelvora_add_quick_test(NAME SOURCES main.cpp ... QML_DIR dir LIBS target ... [ENV ...])
# A Qt Quick Test executable running every tst_*.qml of QML_DIR offscreen.
function(kelvora_add_quick_test name)
  cmake_parse_arguments(T "" "QML_DIR;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS QuickTest)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::QuickTest ${T_LIBS})
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${T_QML_DIR}")
  add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "KELVORA_TEST_HOST=1;QT_QPA_PLATFORM=offscreen;${T_ENV}")
endfunction()
