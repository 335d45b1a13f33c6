#!/usr/bin/env python3
# Writes manifest.json of the zirla's skin: the bones, parts, animations,
# outfits and seasons, and the list of every SVG drawing in this folder.
# Run it after changing a drawing's name or an animation; the build ships
# the SVG files and manifest.json only.
import json, glob, os
os.chdir(os.path.dirname(os.path.abspath(__file__)))

def kf(*frames):
    out = []
    n = len(frames)
    for i, f in enumerate(frames):
        if isinstance(f, tuple):
            off, t = f
        else:
            off, t = (i / (n - 1) if n > 1 else 0), f
        d = {"offset": round(off, 4)}
        if isinstance(t, dict):
            d.update(t)
        else:
            d["transform"] = t
        d.setdefault("easing", "ease-in-out")
        out.append(d)
    return out

def osc(a, b, n, fmt):
    """n back-and-forth swings between a and b, starting and ending at rest."""
    frames = ["none"]
    for i in range(n):
        frames.append(fmt(a)); frames.append(fmt(b))
    frames.append("none")
    return kf(*frames)

rot = lambda d: f"rotate({d}deg)"
ty = lambda p: f"translate(0px, {p}px)"

bones = [
    {"id": "body", "parent": None, "pivot": [86, 112], "z": 0},
    {"id": "tail", "parent": "body", "pivot": [66, 134], "z": -2},
    {"id": "leg_b", "parent": "body", "pivot": [106, 142], "z": -1},
    {"id": "arm_b", "parent": "body", "pivot": [84, 112], "z": -1},
    {"id": "leg", "parent": "body", "pivot": [70, 142], "z": 1},
    {"id": "head", "parent": "body", "pivot": [118, 94], "z": 2},
    {"id": "ear_b", "parent": "head", "pivot": [112, 54], "z": -1},
    {"id": "ear", "parent": "head", "pivot": [132, 54], "z": 1},
    {"id": "jaw", "parent": "head", "pivot": [144, 84], "z": 2},
    {"id": "arm", "parent": "body", "pivot": [106, 110], "z": 3},
    {"id": "fx", "parent": "body", "pivot": [146, 30], "z": 5},
    {"id": "poof", "parent": "body", "pivot": [126, 52], "z": 10},
]
parts = [
    {"id": "tail", "file": "tail.svg", "bone": "tail"},
    {"id": "leg_b", "file": "leg_back.svg", "bone": "leg_b"},
    {"id": "arm_b", "file": "arm_back.svg", "bone": "arm_b"},
    {"id": "body", "file": "body.svg", "bone": "body"},
    {"id": "leg", "file": "leg.svg", "bone": "leg"},
    {"id": "ear_b", "file": "ear_back.svg", "bone": "ear_b"},
    {"id": "head", "file": "head.svg", "bone": "head"},
    {"id": "ear", "file": "ear.svg", "bone": "ear"},
    {"id": "eyes_open", "file": "eyes_open.svg", "bone": "head", "z": 1, "group": "eyes", "default": True},
    {"id": "eyes_closed", "file": "eyes_closed.svg", "bone": "head", "z": 1, "group": "eyes"},
    {"id": "eyes_happy", "file": "eyes_happy.svg", "bone": "head", "z": 1, "group": "eyes"},
    {"id": "eyes_confused", "file": "eyes_confused.svg", "bone": "head", "z": 1, "group": "eyes"},
    {"id": "mouth_smile", "file": "mouth_smile.svg", "bone": "jaw", "group": "mouth", "default": True},
    {"id": "mouth_open", "file": "mouth_open.svg", "bone": "jaw", "group": "mouth"},
    {"id": "mouth_wavy", "file": "mouth_wavy.svg", "bone": "jaw", "group": "mouth"},
    {"id": "book", "file": "book.svg", "bone": "body", "z": 2.5, "group": "prop"},
    {"id": "dirt", "file": "dirt.svg", "bone": "body", "z": 4, "group": "prop"},
    {"id": "zzz", "file": "zzz.svg", "bone": "fx", "group": "fx"},
    {"id": "question", "file": "question.svg", "bone": "fx", "group": "fx"},
    {"id": "heart", "file": "heart.svg", "bone": "fx", "group": "fx"},
    {"id": "music", "file": "music.svg", "bone": "fx", "group": "fx"},
    {"id": "sweat", "file": "sweat.svg", "bone": "fx", "group": "fx"},
    {"id": "poof", "file": "poof.svg", "bone": "poof"},
]

breath = kf("none", ty(-1.2), "none")
tail_sway = kf(rot(-3), rot(4), rot(-3))
ear_twitch = kf((0, "none"), (0.82, "none"), (0.86, rot(-9)), (0.9, "none"), (1, "none"))
A = {}
A["idle"] = {"duration": 2600, "loop": True, "blink": True, "bones": {
    "body": breath, "tail": tail_sway, "head": kf("none", rot(-1.5), "none"), "ear": ear_twitch}}
def gait(ms, bob, leg, speed):
    return {"duration": ms, "loop": True, "blink": True, "speed_px_s": speed, "bones": {
        "body": kf("none", ty(-bob), "none", ty(-bob), "none"),
        "leg": kf(rot(leg), rot(-leg), rot(leg)),
        "leg_b": kf(rot(-leg), rot(leg), rot(-leg)),
        "arm": kf(rot(-leg * .8), rot(leg * .8), rot(-leg * .8)),
        "arm_b": kf(rot(leg * .8), rot(-leg * .8), rot(leg * .8)),
        "tail": kf(rot(-4), rot(3), rot(-4), rot(3), rot(-4)),
        "head": kf("none", rot(1.5), "none", rot(1.5), "none")}}
A["walk"] = gait(620, 3, 16, 70)
A["trot"] = gait(380, 5, 18, 140)
A["read"] = {"duration": 3200, "loop": True, "blink": True, "show": ["book"], "bones": {
    "head": kf(rot(7), rot(9), rot(7)), "arm": kf(rot(-12), rot(-14), rot(-12)),
    "body": breath, "tail": tail_sway}}
A["happy"] = {"duration": 720, "loop": True, "show": ["eyes_happy", "mouth_open", "heart"], "bones": {
    "body": kf("none", {"transform": "translate(0px, -7px) scale(0.98, 1.03)", "easing": "ease-out"}, "none"),
    "tail": kf(rot(-8), rot(8), rot(-8)), "arm": kf(rot(-30), rot(-50), rot(-30)),
    "fx": kf({"transform": "translate(0px, 2px)", "opacity": 0.85}, {"transform": "translate(0px, -3px)", "opacity": 1}, {"transform": "translate(0px, 2px)", "opacity": 0.85})}}
A["confused"] = {"duration": 1800, "loop": True, "show": ["eyes_confused", "mouth_wavy", "question"], "bones": {
    "head": kf(rot(-9), rot(-5), rot(-9)), "tail": kf(rot(-2), rot(2), rot(-2)),
    "fx": kf(rot(-6), rot(6), rot(-6)), "arm": kf(rot(-20), rot(-24), rot(-20))}}
A["curious"] = {"duration": 2000, "loop": True, "blink": True, "bones": {
    "head": kf("translate(3px, 1px) rotate(-8deg)", "translate(4px, 0px) rotate(-5deg)", "translate(3px, 1px) rotate(-8deg)"),
    "ear": kf(rot(-6), rot(-2), rot(-6)), "ear_b": kf(rot(-4), rot(-1), rot(-4)),
    "tail": kf(rot(3), rot(7), rot(3)), "body": breath}}
# The poses the pet holds stay inside its window: the body sinks by squashing
# about its pivot rather than by moving down through the floor (the window's
# bottom edge), and what swings out stays within the square.
A["sit"] = {"duration": 3400, "loop": True, "blink": True, "bones": {
    "body": kf("scale(1.02, 0.95)", "scale(1.02, 0.96)", "scale(1.02, 0.95)"), "tail": kf(rot(-6), rot(-3), rot(-6)),
    "leg": kf(rot(-6)), "arm": kf(rot(-8))}}
lie_body = "translate(0px, 6px) scale(1.05, 0.86)"
A["lie"] = {"duration": 3800, "loop": True, "blink": True, "bones": {
    "body": kf(lie_body, "translate(0px, 5px) scale(1.05, 0.87)", lie_body),
    "head": kf("translate(-4px, 12px) rotate(2deg)"), "leg": kf(rot(-40)), "arm": kf(rot(-60)),
    "tail": kf("translate(10px, 6px) rotate(-12deg)", "translate(10px, 6px) rotate(-9deg)", "translate(10px, 6px) rotate(-12deg)")}}
A["sleep"] = {"duration": 4200, "loop": True, "show": ["eyes_closed", "zzz"], "bones": {
    "body": kf(lie_body, "translate(0px, 5px) scale(1.06, 0.88)", lie_body),
    "head": kf("translate(-4px, 14px) rotate(8deg)", "translate(-4px, 13px) rotate(7deg)", "translate(-4px, 14px) rotate(8deg)"),
    "leg": kf(rot(-40)), "arm": kf(rot(-60)),
    "tail": kf("translate(10px, 6px) rotate(-12deg)"),
    "fx": kf({"transform": "translate(0px, 4px)", "opacity": 0.2}, {"transform": "translate(0px, -2px)", "opacity": 1}, {"transform": "translate(0px, -6px)", "opacity": 0})}}
A["petted"] = {"duration": 900, "loop": True, "show": ["eyes_happy", "mouth_smile", "heart"], "bones": {
    "body": kf("scale(1.01, 0.97)", "scale(0.99, 1)", "scale(1.01, 0.97)"),
    "head": kf(rot(-6), rot(-2), rot(-6)), "tail": kf(rot(-7), rot(7), rot(-7)),
    "ear": kf(rot(10)), "ear_b": kf(rot(8))}}
A["sulk"] = {"duration": 3000, "loop": True, "show": ["mouth_wavy"], "bones": {
    "head": kf("translate(-2px, 4px) rotate(12deg)", "translate(-2px, 5px) rotate(13deg)", "translate(-2px, 4px) rotate(12deg)"),
    "ear": kf(rot(-40)), "ear_b": kf(rot(-30)), "tail": kf("translate(6px, 6px) rotate(-10deg)"), "body": breath}}
A["dangle"] = {"duration": 1500, "loop": True, "show": ["mouth_open"], "bones": {
    "body": kf("translate(0px, -3px) rotate(-5deg)", "translate(0px, -3px) rotate(5deg)", "translate(0px, -3px) rotate(-5deg)"),
    "leg": kf(rot(14), rot(-6), rot(14)), "leg_b": kf(rot(-8), rot(10), rot(-8)),
    "arm": kf(rot(-120), rot(-110), rot(-120)), "arm_b": kf(rot(110), rot(100), rot(110)),
    "tail": kf(rot(14), rot(2), rot(14))}}
A["fall"] = {"duration": 420, "loop": True, "show": ["mouth_open", "sweat"], "bones": {
    "body": kf(ty(-2)),
    "arm": kf(rot(-140), rot(-120), rot(-140)), "arm_b": kf(rot(130), rot(110), rot(130)),
    "leg": kf(rot(20), rot(-10), rot(20)), "tail": kf(rot(22), rot(30), rot(22)), "ear": kf(rot(-12), rot(-4), rot(-12))}}
A["land"] = {"duration": 500, "iterations": 1, "blend_ms": 60, "bones": {
    "body": kf("translate(0px, 5px) scale(1.12, 0.86)", {"transform": "translate(0px, -2px) scale(0.97, 1.04)", "offset": 0.55}, "none")}}
A["talk"] = {"duration": 560, "loop": True, "blink": True, "show": ["mouth_open"], "bones": {
    "jaw": kf("scale(1, 0.4)", "scale(1, 1.1)", "scale(1, 0.55)", "scale(1, 1)", "scale(1, 0.4)"),
    "head": kf("none", rot(-2), "none"), "arm": kf(rot(-16), rot(-28), rot(-16)), "body": breath}}
A["listen"] = {"duration": 2600, "loop": True, "blink": True, "bones": {
    "head": kf(rot(-6), rot(-4), rot(-6)), "ear": kf(rot(-8), rot(-3), rot(-8)), "ear_b": kf(rot(-6)), "body": breath, "tail": tail_sway}}
A["peek"] = {"duration": 2200, "loop": True, "blink": True, "bones": {
    "head": kf("translate(2px, 2px) rotate(-4deg)", "translate(5px, 1px) rotate(-8deg)", "translate(2px, 2px) rotate(-4deg)"),
    "ear": kf(rot(-5), "none", rot(-5)), "body": breath}}

def one(ms, bones, **extra):
    a = {"duration": ms, "iterations": 1}
    a.update(extra); a["bones"] = bones
    return a
A["stretch"] = one(2200, {
    "body": kf("none", "translate(4px, 4px) scale(1.08, 0.9)", "translate(4px, 4px) scale(1.08, 0.9)", "none"),
    "head": kf("none", "translate(8px, 8px) rotate(10deg)", "translate(8px, 8px) rotate(10deg)", "none"),
    "arm": kf("none", rot(-60), rot(-60), "none"), "tail": kf("none", rot(14), rot(18), "none")}, show=["eyes_closed"])
A["yawn"] = one(1800, {
    "head": kf("none", rot(-12), rot(-12), "none"),
    "jaw": kf("scale(1, 0.6)", "scale(1.1, 1.5)", "scale(1.1, 1.5)", "none"), "body": kf("none", ty(-2), "none")},
    show=["eyes_closed", "mouth_open"])
A["scratch"] = one(2400, {
    "leg_b": osc(-70, -50, 5, rot), "head": kf("none", rot(10), rot(10), rot(10), "none"),
    "body": kf("none", rot(4), rot(4), "none"), "ear_b": osc(-6, 4, 5, rot)}, show=["eyes_happy"])
A["sniff"] = one(2600, {
    "head": kf("none", "translate(6px, 10px) rotate(14deg)", "translate(7px, 11px) rotate(15deg)", "translate(6px, 10px) rotate(14deg)", "translate(7px, 11px) rotate(15deg)", "none"),
    "jaw": osc(0.85, 1, 6, lambda s: f"scale({s}, {s})"), "body": kf("none", rot(6), rot(6), "none"),
    "tail": kf("none", rot(6), rot(-2), "none")})
A["look"] = one(2400, {
    "head": kf("none", rot(-14), rot(-14), rot(6), rot(6), "none"),
    "ear": kf("none", rot(-8), "none", "none", rot(-6), "none")})
A["jump"] = one(1100, {
    "body": kf("none", {"transform": "translate(0px, 4px) scale(1.08, 0.9)", "easing": "ease-out"},
               {"transform": "translate(0px, -34px) scale(0.95, 1.06)", "easing": "ease-in"},
               {"transform": "translate(0px, 3px) scale(1.08, 0.92)", "easing": "ease-out"}, "none"),
    "tail": kf("none", rot(-6), rot(16), rot(-6), "none"), "arm": kf("none", "none", rot(-60), "none", "none")}, show=["mouth_open"])
A["flip"] = one(1200, {
    "body": kf("none", {"transform": "translate(0px, 4px) scale(1.06, 0.9)", "easing": "ease-out"},
               {"transform": "translate(0px, -52px) rotate(-180deg)", "easing": "linear"},
               {"transform": "translate(0px, -20px) rotate(-330deg)", "easing": "ease-in"},
               {"transform": "translate(0px, 3px) rotate(-360deg) scale(1.08, 0.92)", "easing": "ease-out"},
               "rotate(-360deg)"),
    "tail": kf("none", rot(20), rot(30), rot(10), "none", "none")}, hide_outfit=True, show=["eyes_happy", "mouth_open"])
A["climb"] = one(500, {
    "body": kf("none", "translate(0px, -10px) rotate(-12deg)", "translate(0px, -4px) rotate(-4deg)", "none"),
    "arm": kf("none", rot(-110), rot(-40), "none"), "leg": kf("none", rot(30), rot(-10), "none")}, blend_ms=80)
A["peek_out"] = one(1400, {
    "head": kf("none", "translate(8px, 0px) rotate(-6deg)", "translate(8px, 0px) rotate(4deg)", "none"),
    "ear": kf("none", rot(-10), rot(-4), "none")})
A["pounce"] = one(2600, {
    "body": kf((0, "none"), (0.12, "translate(-2px, 8px) scale(1.06, 0.88)"), (0.2, "translate(0px, 8px) scale(1.06, 0.88)"),
               (0.28, "translate(-2px, 8px) scale(1.06, 0.88)"), (0.36, "translate(0px, 8px) scale(1.06, 0.88)"),
               (0.44, "translate(-2px, 8px) scale(1.06, 0.88)"), (0.6, "translate(18px, -26px) rotate(10deg)"),
               (0.74, "translate(24px, 4px) scale(1.1, 0.88)"), (1, "none")),
    "tail": osc(-14, 14, 4, rot), "arm": kf((0, "none"), (0.5, rot(-30)), (0.6, rot(-90)), (0.74, rot(-20)), (1, "none"))},
    show=["eyes_open", "mouth_open"])
A["play_bow"] = one(2000, {
    "body": kf("none", "translate(0px, 6px) rotate(14deg)", "translate(0px, 6px) rotate(14deg)", "none"),
    "head": kf("none", rot(-10), rot(-10), "none"), "tail": osc(-10, 18, 3, rot),
    "arm": kf("none", rot(-50), rot(-50), "none")}, show=["eyes_happy", "mouth_open"])
A["spin"] = one(1800, {
    "body": kf("none", "translate(0px, -6px) scale(0.2, 1)", "translate(0px, -8px) scale(-1, 1)", "translate(0px, -6px) scale(0.2, 1)", "none",
               "translate(0px, -6px) scale(0.2, 1)", "translate(0px, -8px) scale(-1, 1)", "translate(0px, -6px) scale(0.2, 1)", "none"),
    "tail": kf("none", rot(20), "none", rot(20), "none")}, show=["eyes_happy"])
A["shake"] = one(1500, {
    "body": osc(-6, 6, 6, rot), "tail": osc(-16, 16, 6, rot), "ear": osc(-14, 10, 6, rot), "ear_b": osc(10, -12, 6, rot),
    "head": osc(-5, 5, 6, rot)}, show=["eyes_closed"])
A["groom"] = one(3400, {
    "head": kf("none", "translate(-4px, 10px) rotate(18deg)", "translate(-4px, 10px) rotate(22deg)", "translate(-4px, 10px) rotate(18deg)",
               "translate(-4px, 10px) rotate(22deg)", "translate(-4px, 10px) rotate(18deg)", "none"),
    "arm": kf("none", rot(-80), rot(-70), rot(-80), rot(-70), rot(-80), "none"),
    "jaw": kf("none", "scale(1, 1.2)", "scale(1, 0.8)", "scale(1, 1.2)", "scale(1, 0.8)", "none")}, show=["eyes_closed", "mouth_open"])
A["dig"] = one(2400, {
    "body": kf("none", "translate(2px, 6px) rotate(12deg)", "translate(2px, 6px) rotate(12deg)", "none"),
    "arm": osc(-70, 10, 6, rot), "arm_b": osc(60, -10, 6, rot), "head": kf("none", rot(8), rot(8), "none"),
    "tail": kf("none", rot(12), rot(12), "none")}, show=["dirt"])

acc = lambda f, b, z: {"file": f, "bone": b, "z": z}
manifest = {
    "version": 1,
    "name": "Zirla",
    "size": 160,
    "walk_speed_px_s": 70,
    "files": sorted(os.path.basename(f) for f in glob.glob("*.svg")),
    "bones": bones,
    "parts": parts,
    "blink": {"from": "eyes_open", "to": "eyes_closed"},
    "poof": {"bones": ["poof"], "duration": 520},
    "animations": A,
    "outfits": {
        "lavoro": [acc("tie.svg", "body", 2.5)],
        "viaggio": [acc("explorer_hat.svg", "head", 3), acc("scarf.svg", "body", 2.5)],
        "scuola": [acc("grad_cap.svg", "head", 3)],
        "fatture": [acc("visor.svg", "head", 3)],
        "personale": [acc("flower.svg", "head", 3)],
        "altro": [acc("bow.svg", "body", 2.5)],
    },
    "seasonal": {
        "estate": {"from": "06-21", "to": "09-22", "items": [acc("straw_hat.svg", "head", 3.5)]},
        "natale": {"from": "12-08", "to": "01-06", "items": [acc("christmas_hat.svg", "head", 3.5)]},
    },
}
assert len(A) == 33, len(A)
json.dump(manifest, open("manifest.json", "w"), indent=1, ensure_ascii=False)
open("manifest.json", "a").write("\n")
print(len(manifest["files"]), "files", os.path.getsize("manifest.json"), "bytes")
