#pragma once

#include "client/views/KRCommonUserView.h"

#include <memory>

// The "created by" row of one user on one computer.
class KRCommonUserController {
public:
    static std::shared_ptr<KRCommonUserController> controller();

    KRCommonUserView* getView() { return &m_view; }

private:
    KRCommonUserController() = default;
    KRCommonUserView m_view;
};
