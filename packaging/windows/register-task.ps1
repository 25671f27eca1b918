# Registers a scheduled task that runs the talvoro.exe beside this script every
# hour, after a random delay of up to 15 minutes, whether or not the user is
# logged on. Run it from the unpacked directory in a PowerShell started as
# administrator; run it again to replace the task. For several lists, unpack
# one directory each and give each task its own name.
#
#   .\register-task.ps1 [-TaskName talvoro] [-User DOMAIN\name]
#
# The task runs as the given user (default: the current one) without storing a
# password, so it reaches the network but no network shares; that user needs
# write access to this directory, where talvoro keeps its targets and sync.log.
param(
  [string]$TaskName = "talvoro",
  [string]$User = [System.Security.Principal.WindowsIdentity]::GetCurrent().Name
)
$ErrorActionPreference = "Stop"

$program = Join-Path $PSScriptRoot "talvoro.exe"
if (-not (Test-Path -LiteralPath $program)) { throw "no talvoro.exe beside this script" }

$action = New-ScheduledTaskAction -Execute $program -WorkingDirectory $PSScriptRoot
$trigger = New-ScheduledTaskTrigger -Once -At (Get-Date) `
  -RepetitionInterval (New-TimeSpan -Hours 1) -RandomDelay (New-TimeSpan -Minutes 15)
$principal = New-ScheduledTaskPrincipal -UserId $User -LogonType S4U -RunLevel Limited
# A run still going after the next start time is left alone, not doubled.
$settings = New-ScheduledTaskSettingsSet -MultipleInstances IgnoreNew -StartWhenAvailable `
  -ExecutionTimeLimit (New-TimeSpan -Hours 6)

Register-ScheduledTask -TaskName $TaskName -Action $action -Trigger $trigger `
  -Principal $principal -Settings $settings -Force `
  -Description "talvoro: keeps the files in $PSScriptRoot\sync.yaml verified and current" | Out-Null
Write-Output "registered task '$TaskName': $program every hour as $User"
