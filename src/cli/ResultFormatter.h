// Writes one page's result, in input order, as soon as it is known.
#pragma once

#include "ResolvePage.h"

class CResultFormatter {
public:
    virtual ~CResultFormatter() = default;
    virtual void Write(const CPageResult& result) = 0;
};
