#pragma once
// The classes the bundle's executable registers with the host: called when the executable is
// loaded, or by a program that carries the executable linked in.

void registerQuarvelBundleClasses();
