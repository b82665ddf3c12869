// The host's basic suite: suites are acquired by name and version and released the same way; it also
// hands out memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t SPErr;
typedef int32_t int32;
typedef unsigned char SPBoolean;
typedef size_t usize;
enum { kSPNoError = 0, kSPSuiteNotFoundError = 0x53214e46 /* 'S!NF' */ };

struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32 version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32 version);
  SPBoolean (*IsEqual)(const char* token1, const char* token2);
  SPErr (*AllocateBlock)(usize size, void** block);
  SPErr (*FreeBlock)(void* block);
  SPErr (*ReallocateBlock)(void* block, usize newSize, void** newblock);
  SPErr (*Undefined)(void);
};
