// The one application object, built before main() runs.
#include "GetQuarnMusicFileApp.h"

CGetQuarnMusicFileApp theApp;
