"""What deploy/test reads from the manifests and podman's seccomp profile,
with Debian's python3-yaml.

  manifests.py cron-pod CRONJOB          the CronJob's pod template as a Pod, on stdout
  manifests.py check KUBERNETES_DIR IMAGE
                                         the shipped manifests agree with each other
                                         and with the image; prints what is wrong
  manifests.py refuses PROFILE SYSCALL   exit 0 when the seccomp profile (JSON)
                                         lets SYSCALL fail, as its default action
"""

import json
import sys

import yaml


def load_all(path):
    with open(path, encoding="utf-8") as stream:
        return [document for document in yaml.safe_load_all(stream) if document]


def one(path, kind):
    documents = [d for d in load_all(path) if d.get("kind") == kind]
    if len(documents) != 1:
        raise SystemExit(f"{path}: {len(documents)} documents of kind {kind}, want 1")
    return documents[0]


def cron_pod(cronjob_path):
    cronjob = one(cronjob_path, "CronJob")
    template = cronjob["spec"]["jobTemplate"]["spec"]["template"]
    metadata = dict(template.get("metadata") or {})
    # A Job names its pods after the CronJob; one name does for one run.
    metadata["name"] = cronjob["metadata"]["name"] + "-run"
    pod = {"apiVersion": "v1", "kind": "Pod", "metadata": metadata, "spec": template["spec"]}
    yaml.safe_dump(pod, sys.stdout, sort_keys=False)


def check(directory, image):
    problems = []
    config = {d["metadata"]["name"]: d for d in load_all(f"{directory}/config.yaml")}
    sync = yaml.safe_load(config["talvoro-config"]["data"]["sync.yaml"])
    pod = one(f"{directory}/pod-with-init.yaml", "Pod")
    cronjob = one(f"{directory}/cronjob.yaml", "CronJob")
    job = cronjob["spec"]["jobTemplate"]["spec"]
    init = [c for c in pod["spec"]["initContainers"] if c["name"] == "talvoro"]
    scheduled = [c for c in job["template"]["spec"]["containers"] if c["name"] == "talvoro"]
    if len(init) != 1 or len(scheduled) != 1:
        raise SystemExit("want one container named talvoro in each manifest")
    # The same container, the same pod security, the same volumes in both.
    if init[0] != scheduled[0]:
        problems.append("the init container and the CronJob's container differ")
    for key in ("securityContext", "volumes", "automountServiceAccountToken"):
        if pod["spec"].get(key) != job["template"]["spec"].get(key):
            problems.append(f"the two pods' {key} differ")
    if init[0]["image"] != image:
        problems.append(f"the manifests run {init[0]['image']}, the image built is {image}")
    for path in (entry["path"] for entry in sync["files"]):
        if not path.startswith("data/"):
            problems.append(f"the example sync.yaml lists {path}, outside data/")
    # At most two requests an entry, each within the time limit, and a margin.
    margin = 300
    deadline = 2 * len(sync["files"]) * sync["timeout_seconds"] + margin
    if job.get("activeDeadlineSeconds") != deadline:
        problems.append(
            f"activeDeadlineSeconds is {job.get('activeDeadlineSeconds')}, want {deadline} "
            f"for {len(sync['files'])} entries of {sync['timeout_seconds']} s")
    if cronjob["spec"].get("concurrencyPolicy") != "Forbid":
        problems.append("the CronJob's concurrencyPolicy is not Forbid")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def refuses(profile_path, syscall):
    with open(profile_path, encoding="utf-8") as stream:
        profile = json.load(stream)
    if profile.get("defaultAction") not in ("SCMP_ACT_ERRNO", "SCMP_ACT_KILL", "SCMP_ACT_KILL_PROCESS"):
        return 1
    for rule in profile.get("syscalls", []):
        if syscall in rule.get("names", []) and rule.get("action") == "SCMP_ACT_ALLOW":
            return 1
    return 0


def main(arguments):
    if arguments[:1] == ["cron-pod"] and len(arguments) == 2:
        cron_pod(arguments[1])
        return 0
    if arguments[:1] == ["check"] and len(arguments) == 3:
        return check(arguments[1], arguments[2])
    if arguments[:1] == ["refuses"] and len(arguments) == 3:
        return refuses(arguments[1], arguments[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
