#pragma once

#include <cstdint>

// Single-block DES and triple DES (FIPS 46-3). Keys are used as given: parity bits are
// ignored and weak keys are not refused. The key-setting functions always return 0.

struct des_context {
    uint32_t esk[32]; // encryption subkeys
    uint32_t dsk[32]; // decryption subkeys
};

struct des3_context {
    uint32_t esk[96];
    uint32_t dsk[96];
};

int des_set_key(des_context* ctx, const unsigned char key[8]);
void des_encrypt(des_context* ctx, const unsigned char input[8], unsigned char output[8]);
void des_decrypt(des_context* ctx, const unsigned char input[8], unsigned char output[8]);

// EDE with keys 1, 2, 1.
int des3_set_2keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8]);
// EDE with keys 1, 2, 3.
int des3_set_3keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8],
                   const unsigned char key3[8]);
void des3_encrypt(des3_context* ctx, const unsigned char input[8], unsigned char output[8]);
void des3_decrypt(des3_context* ctx, const unsigned char input[8], unsigned char output[8]);
