// Morvane 同步助手 @VERSION@: the browsers this copy can serve.
const morvanePlatforms = ["chrome", "edge"];
