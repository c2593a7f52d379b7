// SPDX-License-Identifier: MIT
#include "support/test_env.h"

#include <QDir>

TempAppDirs::TempAppDirs()
{
    qputenv("VELSA_APP_SUPPORT_DIR", appSupport().toUtf8());
    qputenv("VELSA_DOCUMENTS_DIR", documents().toUtf8());
    qputenv("VELSA_TEMP_DIR", temp().toUtf8());
}

TempAppDirs::~TempAppDirs()
{
    qunsetenv("VELSA_APP_SUPPORT_DIR");
    qunsetenv("VELSA_DOCUMENTS_DIR");
    qunsetenv("VELSA_TEMP_DIR");
}
