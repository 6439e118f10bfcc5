// The composer's camera: a preview from the computer's camera, take, retake, and send the photo
// to the open conversation as a picture. Capture is held only while the dialog is open.
import { state } from '../core/state.js';
import { $, err } from '../core/dom.js';
import { toast } from '../core/toast.js';
import { sendFiles } from '../actions/files.js';
import { createMediaGrant } from '../../shared/media-grant.js';

const grant = createMediaGrant();
let stream = null;
// The conversation the dialog was opened for: a photo goes there even if the list moves on.
let forPeer = null;

const CAMERA_FAILURES = {
  NotAllowedError: 'Kestro may not use the camera. Allow it in your system settings and try again.',
  NotFoundError: 'No camera was found on this computer.',
  NotReadableError: 'The camera is in use by another program.',
};

function showShot(taken) {
  $('cameraPreview').hidden = taken;
  $('cameraShot').hidden = !taken;
  $('cameraTakeBtn').hidden = taken;
  $('cameraRetakeBtn').hidden = !taken;
  $('cameraSendBtn').hidden = !taken;
}

function stopCapture() {
  for (const track of stream?.getTracks() ?? []) track.stop();
  stream = null;
  $('cameraPreview').srcObject = null;
  grant.release();
}

export function closeCamera() {
  if (!$('cameraModal').classList.contains('show')) return;
  $('cameraModal').classList.remove('show');
  stopCapture();
  forPeer = null;
}

async function openCamera() {
  if (!state.selected) return;
  forPeer = state.selected;
  err($('cameraErr'));
  showShot(false);
  $('cameraTakeBtn').disabled = true;
  $('cameraModal').classList.add('show');
  try {
    await grant.take();
    const media = await navigator.mediaDevices.getUserMedia({ video: { width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false });
    // Closed while the camera was starting: let it go at once.
    if (!$('cameraModal').classList.contains('show')) {
      for (const track of media.getTracks()) track.stop();
      return;
    }
    stream = media;
    $('cameraPreview').srcObject = media;
    await $('cameraPreview').play().catch(() => {});
    $('cameraTakeBtn').disabled = false;
    $('cameraTakeBtn').focus();
  } catch (e) {
    stopCapture();
    err($('cameraErr'), CAMERA_FAILURES[e?.name] ?? 'The camera could not be started.');
  }
}

function take() {
  const video = $('cameraPreview');
  if (!video.videoWidth) return;
  const canvas = $('cameraShot');
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  canvas.getContext('2d').drawImage(video, 0, 0);
  showShot(true);
  $('cameraSendBtn').focus();
}

function photoName(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `photo-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.jpg`;
}

// The dialog closes and the camera is let go at once; the canvas keeps the photo while it is encoded.
async function sendShot() {
  const peer = forPeer;
  closeCamera();
  const blob = await new Promise((resolve) => $('cameraShot').toBlob(resolve, 'image/jpeg', 0.9));
  if (!blob || !peer) return toast('The photo could not be made.', 5000);
  sendFiles(peer, [new File([blob], photoName(), { type: 'image/jpeg' })]);
}

export function setupCamera() {
  $('cameraBtn').addEventListener('click', openCamera);
  $('cameraTakeBtn').addEventListener('click', take);
  $('cameraRetakeBtn').addEventListener('click', () => {
    showShot(false);
    $('cameraTakeBtn').focus();
  });
  $('cameraSendBtn').addEventListener('click', sendShot);
  $('cameraCancelBtn').addEventListener('click', closeCamera);
  $('cameraModal').addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') closeCamera();
  });
}
