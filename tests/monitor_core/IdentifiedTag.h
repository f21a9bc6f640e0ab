// A tag image with the worked example's identity: a PC word of two EPC
// words, EPC "3000 00AB", TID "E200 A412"; every other word is zero. On the
// heap, so a read past one of its arrays lands outside the object and the
// address sanitizer sees it.
#pragma once

#include "TagStatus.h"

#include <memory>

inline std::unique_ptr<TagImage> IdentifiedTag()
{
    auto image = std::make_unique<TagImage>();
    image->epc[1] = 0x1000;  // two EPC words
    image->epc[2] = 0x3000;
    image->epc[3] = 0x00AB;
    image->tid[0] = 0xE200;
    image->tid[1] = 0xA412;
    return image;
}
