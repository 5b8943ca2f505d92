/*
 * Supplies fixed Spanish sentences, one of two sets being compiled in. Both branches define the
 * same four functions, so callers need no platform check, and a function added to one branch has
 * to be added to the other.
 */
#include "windows/platform_advice.h"

namespace platform_advice {

#ifdef Q_OS_WIN

// Q_OS_WIN comes from the Qt headers, reached here through platform_advice.h. That include has to
// stay above the #ifdef, or a Windows build would take the other set.
QString microphone()
{
    return QStringLiteral("No se pudo usar el micrófono. Revisa en Configuración de Windows → Privacidad → Micrófono "
                          "que las apps de escritorio puedan usarlo.");
}

QString noRecognizer()
{
    return QStringLiteral(
        "Windows no tiene el reconocimiento de voz de este idioma. Instálalo en Configuración → Hora e idioma → Voz.");
}

QString noVoice()
{
    return QStringLiteral(
        "Windows no pudo leer en voz alta. Revisa que haya una voz instalada en Configuración → Hora e idioma → Voz.");
}

QString noSound()
{
    return QStringLiteral("Windows no pudo reproducir la lectura. Revisa que haya un dispositivo de sonido en "
                          "Configuración → Sistema → Sonido.");
}

#else

QString microphone()
{
    return QStringLiteral("No se pudo usar el micrófono. Revisa que esté conectado y activado en los ajustes de sonido "
                          "del sistema.");
}

QString noRecognizer()
{
    // Gives no step to follow, unlike the Windows sentence, which says where to install the
    // language.
    return QStringLiteral("Este equipo no tiene el reconocimiento de voz de este idioma.");
}

QString noVoice()
{
    return QStringLiteral("No se pudo leer en voz alta. Revisa que el sistema tenga una voz para este idioma.");
}

QString noSound()
{
    return QStringLiteral("No se pudo reproducir la lectura. Revisa que haya un dispositivo de sonido conectado y "
                          "activado en los ajustes de sonido del sistema.");
}

#endif

} // namespace platform_advice
