# Registers a scheduled task that runs the talvoro.exe beside this script every
# hour, after a random delay of up to 15 minutes, whether or not anyone is
# logged on. Run it in a PowerShell started as administrator, from the
# directory that the installer or the zip put it in; run it again to replace
# the task. For several lists, use one directory and one task name each. The
# installer runs it itself when given SCHEDULE=1 (see the README).
#
#   .\register-task.ps1 [-TaskName talvoro] [-User SYSTEM | -User DOMAIN\name]
#   .\register-task.ps1 [-TaskName talvoro] -Unregister
#
# -User names the account the task runs as (default: the current user), by
# name or by security identifier (S-1-5-18 is SYSTEM):
#   - SYSTEM, LOCAL SERVICE or NETWORK SERVICE: that service account, as a
#     fleet's task runs, with no password;
#   - any other account: without storing its password (S4U logon), so the
#     task reaches the network but no network shares.
# The account may write in this directory, where talvoro puts its targets,
# temporary files and sync.log, and nothing else of the installation:
#   - talvoro.exe, this script and sync.yaml inherit nothing; they are owned by
#     Administrators, who have full control of them, as SYSTEM has, and the
#     account may only read and run them. So it can neither change nor replace
#     the program, nor this script, which administrators run elevated, nor the
#     list, which may hold passwords, and no one else can read the list;
#   - the directory itself: the account may list it and create files and
#     folders in it, but not delete or rename it; what it holds and what the
#     account creates there (targets, temporary files, sync.log) it may
#     modify, through an entry that only those inherit.
# For SYSTEM, which has full control already, only the three files change.
#
# -Unregister removes the task of that name if it runs the talvoro.exe beside
# this script, and leaves a task that runs another program; no such task is
# no error. The installer's removal runs it so.
param(
  [string]$TaskName = "talvoro",
  [string]$User = [System.Security.Principal.WindowsIdentity]::GetCurrent().Name,
  [switch]$Unregister
)
$ErrorActionPreference = "Stop"

$program = Join-Path $PSScriptRoot "talvoro.exe"

if ($Unregister) {
  $task = Get-ScheduledTask -TaskName $TaskName -TaskPath "\" -ErrorAction SilentlyContinue
  if (-not $task) {
    Write-Output "no task '$TaskName' to unregister"
    exit 0
  }
  if (-not ($task.Actions | Where-Object { $_.Execute -eq $program })) {
    Write-Output "task '$TaskName' runs another program than $program; left as it is"
    exit 0
  }
  Unregister-ScheduledTask -TaskName $TaskName -TaskPath "\" -Confirm:$false
  Write-Output "unregistered task '$TaskName'"
  exit 0
}

if (-not (Test-Path -LiteralPath $program)) { throw "no talvoro.exe beside this script" }

# Accounts are compared by their security identifiers, which do not depend on
# the system's language; an unknown account fails here.
if ($User -match '^S-1-[0-9-]+$') {
  $sid = $User
} else {
  $sid = (New-Object System.Security.Principal.NTAccount($User)).Translate(
    [System.Security.Principal.SecurityIdentifier]).Value
}
$account = (New-Object System.Security.Principal.SecurityIdentifier($sid)).Translate(
  [System.Security.Principal.NTAccount]).Value
$system = "S-1-5-18"
$administrators = "S-1-5-32-544"
$serviceAccounts = @($system, "S-1-5-19", "S-1-5-20")  # SYSTEM, LOCAL SERVICE, NETWORK SERVICE

# icacls ARGUMENTS...: fails the script when icacls fails.
function Invoke-Icacls {
  & icacls.exe @args | Out-Null
  if ($LASTEXITCODE -ne 0) { throw "icacls $($args -join ' ') failed with status $LASTEXITCODE" }
}

foreach ($name in "talvoro.exe", "register-task.ps1", "sync.yaml") {
  $file = Join-Path $PSScriptRoot $name
  if (-not (Test-Path -LiteralPath $file)) { continue }
  Invoke-Icacls $file /setowner "*$administrators"
  if ($sid -eq $system) {
    Invoke-Icacls $file /inheritance:r /grant:r "*${administrators}:(F)" "*${system}:(F)"
  } else {
    Invoke-Icacls $file /inheritance:r /grant:r "*${administrators}:(F)" "*${system}:(F)" "*${sid}:(RX)"
  }
}
if ($sid -ne $system) {
  # What an earlier version of this script granted goes first.
  Invoke-Icacls $PSScriptRoot /remove:g "*$sid"
  Invoke-Icacls $PSScriptRoot /grant "*${sid}:(RD,RA,REA,X,RC,S,WD,AD)"
  Invoke-Icacls $PSScriptRoot /grant "*${sid}:(OI)(CI)(IO)M"
}

if ($serviceAccounts -contains $sid) {
  $runLevel = if ($sid -eq $system) { "Highest" } else { "Limited" }
  $principal = New-ScheduledTaskPrincipal -UserId $account -LogonType ServiceAccount -RunLevel $runLevel
} else {
  $principal = New-ScheduledTaskPrincipal -UserId $account -LogonType S4U -RunLevel Limited
}
$action = New-ScheduledTaskAction -Execute $program -WorkingDirectory $PSScriptRoot
$trigger = New-ScheduledTaskTrigger -Once -At (Get-Date) `
  -RepetitionInterval (New-TimeSpan -Hours 1) -RandomDelay (New-TimeSpan -Minutes 15)
# A run still going after the next start time is left alone, not doubled.
$settings = New-ScheduledTaskSettingsSet -MultipleInstances IgnoreNew -StartWhenAvailable `
  -ExecutionTimeLimit (New-TimeSpan -Hours 6)

Register-ScheduledTask -TaskName $TaskName -Action $action -Trigger $trigger `
  -Principal $principal -Settings $settings -Force `
  -Description "talvoro: keeps the files in $PSScriptRoot\sync.yaml verified and current" | Out-Null
Write-Output "registered task '$TaskName': $program every hour as $account"
