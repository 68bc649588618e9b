// One set of version constants: the host's application object, the Windows
// version block (host/norix.rc) and the per-user folder all read these.
#pragma once

#define NORIX_COMPANY_NAME "NORIX"
#define NORIX_INTERNAL_NAME "NORIX"
#define NORIX_PRODUCT_NAME "NORIX POS"
#define NORIX_FILE_DESCRIPTION "NORIX POS"
#define NORIX_VERSION_TEXT "1.17.0+20"
#define NORIX_ORIGINAL_FILENAME "NORIX.exe"
#define NORIX_VERSION_COMMAS 1, 17, 0, 20
