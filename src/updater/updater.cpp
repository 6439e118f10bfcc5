// Update checks and installs are built in the updater library.
