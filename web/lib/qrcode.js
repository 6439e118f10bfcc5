// QR encoder, served as messenger/lib/qrcode.js.
import qrcode from 'qrcode-generator';
export default qrcode;
