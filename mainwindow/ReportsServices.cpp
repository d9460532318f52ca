#include "ReportsServices.h"

// Set by each window while it exists.
IReference* rfmReference = nullptr;
IQueryLibrary* fmQueryLibrary = nullptr;
IReports* fmReports = nullptr;
