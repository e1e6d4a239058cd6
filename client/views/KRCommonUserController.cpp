/*
 * Makes created-by row controllers; the private constructor rules out std::make_shared here.
 */
#include "client/views/KRCommonUserController.h"

std::shared_ptr<KRCommonUserController> KRCommonUserController::controller()
{
    return std::shared_ptr<KRCommonUserController>(new KRCommonUserController);
}
