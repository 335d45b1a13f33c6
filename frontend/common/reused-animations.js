// One Web Animation per element and kind for the page's whole life,
// restarted with new keyframes and timing. WebKit never gave back what each
// animation it made had taken (one made with animate(), or a CSS transition
// started by a changed value), not after its collections nor under memory
// pressure: a page that starts a new one at every move or every progress
// step grows all day long.
export function reusedAnimations() {
  const byElement = new Map();
  return {
    /** The animation `kind` of `el` started afresh; returns it. */
    restart(el, kind, keyframes, timing) {
      let kinds = byElement.get(el);
      if (!kinds) byElement.set(el, (kinds = new Map()));
      let a = kinds.get(kind);
      if (!a) kinds.set(kind, (a = new Animation(new KeyframeEffect(el, null), document.timeline)));
      a.cancel();
      a.effect.setKeyframes(keyframes);
      a.effect.updateTiming({ delay: 0, iterations: 1, iterationStart: 0, easing: 'linear', fill: 'auto', ...timing });
      a.playbackRate = 1;
      a.onfinish = null;
      a.play();
      return a;
    },
    /** Stops the animation `kind` of `el`, if it has one, and takes its effect away. */
    stop(el, kind) {
      byElement.get(el)?.get(kind)?.cancel();
    },
  };
}
