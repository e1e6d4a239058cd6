#pragma once

#include "client/controls/KRChainFormatter.h"
#include "client/controls/KRInvalidCharactersFormatter.h"
#include "client/controls/KRTextLengthFormatter.h"

// The formatter of the one-line fields of the setup screens (names, addresses): at most so
// many characters and no newline.
class KRSingleLineFormatter {
public:
    KRSingleLineFormatter() = delete;

    static KRChainFormatter* formatter(QObject* parent, unsigned maxLength)
    {
        KRChainFormatter* chain = KRChainFormatter::chainFormatter(parent);
        KRTextLengthFormatter* length = KRTextLengthFormatter::textLengthFormatter();
        length->setMaxLength(maxLength);
        chain->addFormatter(length);
        KRInvalidCharactersFormatter* newline = KRInvalidCharactersFormatter::invalidCharactersFormatter();
        newline->addInvalidChar(u'\n');
        chain->addFormatter(newline);
        return chain;
    }
};
