#include "installer.h"

namespace morvane {

Status install(const std::vector<std::string>&) {
  return fail(
      "未找到扩展。请将已安装的 Morvane 扩展原文件夹拖到安装命令后，或使用 install "
      "--extension-path 路径");
}

}  // namespace morvane
