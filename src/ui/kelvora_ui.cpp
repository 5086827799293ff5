#include "kelvora_ui.h"

#include "icon_image_provider.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

void qml_register_types_Kelvora_Ui();

namespace KelvoraUi {

void prepareEngine(QQmlEngine &engine)
{
    qml_register_types_Kelvora_Ui();
    // The modules are compiled in; their qmldir files live under qrc:/qt/qml.
    engine.addImportPath(u"qrc:/qt/qml"_s);
    engine.addImageProvider(u"icon"_s, new IconImageProvider);   // the engine takes ownership
}

} // namespace KelvoraUi
