// The alert tone. One audio context for the page's life. Chrome starts it
// suspended until the user has clicked or typed in the page, so the first
// such gesture resumes it; until then an alert says how to turn sounds on.

let audio = null;

function audioContext() {
  if (!audio) {
    try {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      audio = new Ctx();
    } catch (e) {
      audio = false;  // no audio support: never try again
    }
  }
  return audio || null;
}

function wakeAudio() {
  const ac = audioContext();
  if (ac && ac.state === "suspended" && ac.resume) {
    try { ac.resume().catch(() => {}); } catch (e) { /* stays suspended */ }
  }
}
document.addEventListener("pointerdown", wakeAudio, true);
document.addEventListener("keydown", wakeAudio, true);

export const SOUND_HINT = "Click anywhere in Kelvorn to turn on alert sounds";

// Plays the tone; false when the context cannot sound yet.
export function tone() {
  const ac = audioContext();
  if (!ac) return true;
  if (ac.state === "suspended") return false;
  try {
    const osc = ac.createOscillator();
    const gain = ac.createGain();
    osc.frequency.value = 880;
    gain.gain.value = 0.08;
    osc.connect(gain);
    gain.connect(ac.destination);
    osc.start();
    osc.stop(ac.currentTime + 0.25);
  } catch (e) {
    // No audio device: the toast still tells.
  }
  return true;
}
