#pragma once

// Points the register's HOLD action at the order hold.
void installRegisterHold();
