#pragma once

// Connects the process-wide services to the screens that show their outcome (the sign-in route,
// dialogs, snack bars). Run by the main window's entry before its start-up steps; a test reset
// undoes it.
void installServiceHooks();
