/*
 * Allocates and frees byte buffers on kVolumeAlign boundaries, so unbuffered volume reads and
 * writes can use them directly.
 */
#include <new>

#include "os/volume.h"

namespace uxa::os {

void AlignedDelete::operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t(kVolumeAlign)); }

AlignedBuffer aligned_buffer(std::size_t size) {
    return AlignedBuffer(static_cast<std::byte*>(::operator new[](size, std::align_val_t(kVolumeAlign))));
}

}  // namespace uxa::os
