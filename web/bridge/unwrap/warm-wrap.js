// A gift wrap to and from the fixed warm-up key (32 bytes of 7), opened a number of times as a worker
// starts so that every function on the path (hashes, curve, cipher, base64, JSON) is compiled fully
// before the first real wraps arrive: the engine runs a function's first calls on its quick
// baseline code, several times slower.
export const WARM_KEY = new Uint8Array(32).fill(7);

export const WARM_WRAP = {
  id: '43b45fecee44a69d47f5b492ddf24418a19ffd18eda2a1ea8b01a311ae7e8cd1',
  pubkey: '56b328b30c8bf5839e24058747879408bdb36241dc9c2e7c619faa12b2920967',
  created_at: 1700000000,
  kind: 1059,
  tags: [['p', '989c0b76cb563971fdc9bef31ec06c3560f3249d6ee9e5d83c57625596e05f6f']],
  content:
    'AkZHojlgSmD6wmndkgvTOgJlz3LF9VEowUfSmYG53L8PukswlZ/XlMVqJHNlP5P65beYb5KEhYA5oYgWRVAX//XyLD' +
    'RJ4w7vJmBVkWjlg2FzTcN9EKB/+PVf6NjsALPBxz8wdNacV4a4H81+Zwkk+m6ChDtnaj5RPzdwj40CHn44a3FjMvnu' +
    'mP65eDS9D26P3cDOODDMbfK81e3UbmSqOU/KU18unYZGuarpImf/ffbX1ax6vT/36aorKdnrcbLEgn5tHPTwG/ZxbQ' +
    '3yFrNWlKyTCiMXyTM3W1LYbhbfBrqnjVNfCYq5ymQtG2KHijiTYVMwD4vIKYUD58x5KoIPAjgMAf7S0sNZ9o+aMf5t' +
    'IWUBudMr1r5bmdhhd7mJVvNqCytAs967VkmZ/U+vOc+JdioW/AjF1eWctU26qN6zJEZuTrfRP6sKj7u3OyfYQKkZGo' +
    '92eI94S4RioEhfEkA8X5Uj61GuIXY7irJdk/Xhno2Zev7HGjYNJQbhYi746P2kf28iwMqqqCJELmB0iboCis3eH8nR' +
    'E5Gdo2g60MCL0J5OES6NFzoARqb18iuzSUdvUAR3kno8oLS4wU51fP1jjh0VpuV1fSM7SN0hZLmQwWjOCPdGbWpfTS' +
    'DVaGb4WJO+OooUT3gtWJtyq0RnuFbW/hr6/+e3C+pwjL6MjzSm9SrScXlSfy4/ITL9eM6BheGOndviWDy0Pm0Pf29i' +
    'ACkZX5OU47oQxUm+uHMKqJOWTfxvTPKKjtcSlFTnLERkoPhLVwoO5EwgaBzSJCxHprNF2hbDosr+KYUZ4C1jINY3Tw' +
    '0EhvSHOFdGGme/GifJXks2nBcWTQoqYBeH/WDYuhM5gNGLLiK+3AS/WFQRRmdS51OSEsYOBor99Q46nUaOvAT8qQUR' +
    '7DMIhdkiL52RIA6f/yyvPQ+/rARmi4Duu17CsOwoeCYlRyqMYCZHm5EKWJ7JBhoOEpqOUFPWJx6C4rLrky1O5/e14Z' +
    'V8EBR/y8lTEn/ttJ6yX89NeVbg/Kc7Iqrw1Ydpw5Ntb//OiNMuDneoM63yqztP2pl/SYXnohMpwr0yNmsr1xwos8/y' +
    'MpaDTZ+kpRPvxw/O8p0lX9RRxfqJeguNJGjrkDJRjNhQUzPYBkQPBORvIpqanz7umscnesZrKOyF7HXmBY3b/8ZmXL' +
    'GC24vSBNKahROXe4Pa1ctGkj+Pexr1EYS9WcbmKaFx0KVdrEUyU5Fxno936mhViBA3/QbY9jGUrIbNL27V8DxYLwfA' +
    'TgmcY6UGBvLrWgGm/SsKRPB7BDDo9aB7jh+w6zlfVlr3pqti2OxM1sj3YT66rkMn9PyLu30fUF6GGn1pQ5i9AkiUmI' +
    'lh0EE8fAspTBmdJz3/X3hyKA6TJjXWuEPbaE90qyqKeP52qTaHYYMpNzFrLteY2DZAmmOGMh/EkW4ONNh86taAKnGq' +
    'Eqg+5h6xGQ/srqc=',
  sig: '1cc17b930767afaab2148cd1166cbe43b508b2c94a3aca876539f6b2e601c53acca78c208f7566e3a0626473967388e1284eb15b2f4525ab83e198646e23d808',
};
