# Registers a scheduled task that runs the talvoro.exe beside this script every
# hour, after a random delay of up to 15 minutes, whether or not anyone is
# logged on. Run it in a PowerShell started as administrator, from the
# directory that the installer or the zip put it in; run it again to replace
# the task. For several lists, use one directory and one task name each.
#
#   .\register-task.ps1 [-TaskName talvoro] [-User SYSTEM | -User DOMAIN\name]
#
# -User names the account the task runs as (default: the current user):
#   - SYSTEM, LOCAL SERVICE or NETWORK SERVICE: that service account, as a
#     fleet's task runs, with no password;
#   - any other account: without storing its password (S4U logon), so the
#     task reaches the network but no network shares.
# talvoro writes its targets and sync.log in this directory, so the script
# gives every account but SYSTEM, which has it already, the right to modify
# it (the installer grants it to Administrators and SYSTEM alone).
param(
  [string]$TaskName = "talvoro",
  [string]$User = [System.Security.Principal.WindowsIdentity]::GetCurrent().Name
)
$ErrorActionPreference = "Stop"

$program = Join-Path $PSScriptRoot "talvoro.exe"
if (-not (Test-Path -LiteralPath $program)) { throw "no talvoro.exe beside this script" }

# Accounts are compared by their security identifiers, which do not depend on
# the system's language; an unknown account fails here.
$sid = (New-Object System.Security.Principal.NTAccount($User)).Translate(
  [System.Security.Principal.SecurityIdentifier]).Value
$account = (New-Object System.Security.Principal.SecurityIdentifier($sid)).Translate(
  [System.Security.Principal.NTAccount]).Value
$system = "S-1-5-18"
$serviceAccounts = @($system, "S-1-5-19", "S-1-5-20")  # SYSTEM, LOCAL SERVICE, NETWORK SERVICE

if ($sid -ne $system) {
  & icacls.exe $PSScriptRoot /grant "*${sid}:(OI)(CI)M" | Out-Null
  if ($LASTEXITCODE -ne 0) { throw "icacls could not give $account the right to modify $PSScriptRoot" }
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
