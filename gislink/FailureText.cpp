/*
 * Rethrows the stored exception so that ordered catch clauses choose its text, specific types
 * before std::exception, whose what() is read as UTF-8; Failure must not be null.
 */
#include "FailureText.h"

#include "core/Errors.h"
#include "platform/gis/GisInterfaces.h"

QString FailureText(std::exception_ptr Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const ETerravox& e) {
        return e.Message();
    } catch (const EGisRefused& e) {
        return e.Message();
    } catch (const EGisGone& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}
