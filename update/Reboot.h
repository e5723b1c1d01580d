#pragma once
// Restarts the computer for an update: takes the shutdown privilege and asks for a forced reboot
// with a planned application-maintenance reason. False when the system refused.
bool RebootForUpdate();
