// The translation unit that the precompiled standard headers are built with.
