@ECHO OFF
REM Installs KORVE and runs its monitor; Esc leaves the monitor for the DOS
REM prompt. SCRDUMP keeps the installer's screen in BANNER.SCR first, since
REM the monitor clears the screen.
CLS
KORVE
SCRDUMP BANNER.SCR
KORVEMON
