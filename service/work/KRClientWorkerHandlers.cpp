#include "service/work/KRClientWorker.h"

void KRClientWorker::installHandlers()
{
}
