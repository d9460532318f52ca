#pragma once
// The text a failure shows to the user, whatever raised it.

#include <QString>

#include <exception>

// The message of the program's own errors and of the GIS's refusals and loss, what() of any other
// standard exception, "Неизвестная ошибка" otherwise.
QString FailureText(std::exception_ptr Failure);
