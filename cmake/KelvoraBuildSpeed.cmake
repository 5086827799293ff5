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

# Most of a cold build's compiler time goes into reading the same Qt headers once per source file (and moc's and
# qmlcachegen's generated files include them all again). Precompiled once per target, they are read once per
# target instead.
option(KELVORA_PCH "Precompile the Qt headers most sources include (a faster cold build)" OFF)
if(KELVORA_PCH)
  set(core_headers <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QByteArray>
      <QtCore/QDateTime> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QTimer>
      <QtCore/QUrl> <QtCore/QPointer> <QtCore/QUuid> <memory> <optional> <functional>)
  kelvora_all_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # A precompiled header costs about as much as compiling two sources: only where there are more.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 3)
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    set(headers ${core_headers})
    if(target MATCHES "_qmlcache$|_qmltyperegistration$" OR "Qt6::Qml" IN_LIST libraries
       OR "Qt6::Quick" IN_LIST libraries)
      list(APPEND headers <QtQml/qqmlprivate.h> <QtQml/QQmlEngine>)
    endif()
    if("Qt6::Quick" IN_LIST libraries)
      list(APPEND headers <QtQuick/QQuickItem>)
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")   # not for the generated C of Wayland protocols
    list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>>")
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endif()
