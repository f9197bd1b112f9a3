<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AboutOverlayWidget</name>
    <message>
        <location filename="../update/about_overlay_widget.cpp" line="+84"/>
        <source>关于 %1</source>
        <translation>About %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>由 SINTERDESK 开发团队开发，用于粉末床激光烧结打印的切片与作业准备。</source>
        <translation>Developed by the SINTERDESK development team for slicing and job preparation in powder-bed laser sintering.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>版权所有 © 2026 SINTERDESK 开发团队。保留所有权利。</source>
        <translation>Copyright © 2026 SINTERDESK development team. All rights reserved.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>启动时检查更新</source>
        <translation>Check for updates at startup</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>检查更新</source>
        <translation>Check for Updates</translation>
    </message>
</context>
<context>
    <name>AppController</name>
    <message>
        <location filename="../scene/app_controller.cpp" line="+157"/>
        <location line="+18"/>
        <location line="+16"/>
        <location filename="../scene/transform_handles.cpp" line="+484"/>
        <source>移动</source>
        <translation>Move</translation>
    </message>
    <message>
        <location line="+27"/>
        <location filename="../scene/transform_handles.cpp" line="+1"/>
        <source>旋转</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <location line="+31"/>
        <location filename="../scene/transform_handles.cpp" line="+1"/>
        <source>缩放</source>
        <translation>Scale</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>未选择文件</source>
        <translation>No file selected</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>文件不存在</source>
        <translation>File does not exist</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>导入失败</source>
        <translation>Import failed</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>导入失败：%1</source>
        <translation>Import failed: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <location filename="../shell/toasts.cpp" line="+48"/>
        <source>导入成功</source>
        <translation>Import successful</translation>
    </message>
    <message>
        <location line="+72"/>
        <source>没有范围外模型</source>
        <translation>No out-of-bounds models</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>已删除范围外模型：%1</source>
        <translation>Out-of-bounds models deleted: %1</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>已复制模型</source>
        <translation>Model copied</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>复制失败</source>
        <translation>Copy failed</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>无法粘贴（场景已满或未复制模型）</source>
        <translation>Cannot paste (the scene is full or no model was copied)</translation>
    </message>
    <message>
        <location line="+4"/>
        <source> (副本)</source>
        <translation> (copy)</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>已粘贴模型</source>
        <translation>Model pasted</translation>
    </message>
    <message>
        <location filename="../scene/auto_arrange.cpp" line="+134"/>
        <source>自动摆放</source>
        <translation>Auto Arrange</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>自动角度</source>
        <translation>Auto Angle</translation>
    </message>
</context>
<context>
    <name>AppUpdateChecker</name>
    <message>
        <location filename="../update/app_update_checker.cpp" line="+147"/>
        <source>服务器返回的数据无法解析，请稍后重试。</source>
        <translation>The data returned by the server could not be parsed. Please try again later.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>未找到有效的版本标签，请稍后重试。</source>
        <translation>No valid version tag was found. Please try again later.</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>当前已是最新版本。

本地版本：%1</source>
        <translation>You already have the latest version.

Installed version: %1</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>404：请联系软件开发商。
请稍后重试。</source>
        <translation>404: Please contact the software vendor.
Please try again later.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>网络错误：%1

请检查网络连接、系统代理、防火墙/安全软件，以及本机时间是否正确。</source>
        <translation>Network error: %1

Please check your network connection, system proxy and firewall/security software, and make sure the system clock is correct.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>未收到有效 HTTP 响应（状态 %1），请检查网络连接。</source>
        <translation>No valid HTTP response received (status %1). Please check your network connection.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>HTTP 状态 %1，响应无效或为空。</source>
        <translation>HTTP status %1: the response is invalid or empty.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>无法获取版本信息。

%1</source>
        <translation>Unable to get version information.

%1</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>检查更新</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <location line="+52"/>
        <source>无法启动安装程序</source>
        <translation>Unable to start the installer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>安装包已下载至：
%1
请手动双击运行。</source>
        <translation>The installer was downloaded to:
%1
Please double-click it to run it manually.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
</context>
<context>
    <name>AppWindow</name>
    <message>
        <location filename="../shell/app_window.cpp" line="+450"/>
        <location filename="../shell/save_workflow.cpp" line="+216"/>
        <location filename="../shell/slice_workflow.cpp" line="+77"/>
        <source>正在切片…</source>
        <translation>Slicing…</translation>
    </message>
    <message>
        <location line="+142"/>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>视图</source>
        <translation>View</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>导入模型...</source>
        <translation>Import Model...</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+38"/>
        <location filename="../shell/model_list.cpp" line="+127"/>
        <source>删除选中</source>
        <translation>Delete Selected</translation>
    </message>
    <message>
        <location line="-37"/>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+8"/>
        <source>3D视图</source>
        <translation>3D View</translation>
    </message>
    <message>
        <location line="-7"/>
        <location line="+8"/>
        <source>预览视图</source>
        <translation>Preview</translation>
    </message>
    <message>
        <location line="-7"/>
        <location line="+9"/>
        <location line="+6"/>
        <location filename="../shell/slice_state.cpp" line="+23"/>
        <location line="+8"/>
        <location filename="../shell/slice_workflow.cpp" line="+28"/>
        <location line="+12"/>
        <source>切片</source>
        <translation>Slice</translation>
    </message>
    <message>
        <location line="-14"/>
        <location line="+7"/>
        <location line="+6"/>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <location line="-12"/>
        <location line="+8"/>
        <location line="+6"/>
        <source>工艺</source>
        <translation>Process</translation>
    </message>
    <message>
        <location line="-13"/>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>中文</source>
        <translation>中文</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>加工进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>快速切换设备</source>
        <translation>Switch device</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>快速切换切片配置</source>
        <translation>Switch slice profile</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>快速切换工艺</source>
        <translation>Switch process</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>模型</source>
        <translation>Models</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>模型列表</source>
        <translation>Model List</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>+ 导入模型</source>
        <translation>+ Import Model</translation>
    </message>
    <message>
        <location line="+2"/>
        <location filename="../shell/model_list.cpp" line="-6"/>
        <source>移动</source>
        <translation>Move</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../shell/model_list.cpp" line="+1"/>
        <source>旋转</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+19"/>
        <source>缩放</source>
        <translation>Scale</translation>
    </message>
    <message>
        <location line="-18"/>
        <source>操作</source>
        <translation>Tools</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>参数</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>摆放</source>
        <translation>Placement</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>自动摆放</source>
        <translation>Auto Arrange</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>自动角度</source>
        <translation>Auto Angle</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>自动摆放间距</source>
        <translation>Auto arrange spacing</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+10"/>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <location line="-4"/>
        <source>位置 X</source>
        <translation>Position X</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>位置 Y</source>
        <translation>Position Y</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>位置 Z</source>
        <translation>Position Z</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>旋转 X</source>
        <translation>Rotation X</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>旋转 Y</source>
        <translation>Rotation Y</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>旋转 Z</source>
        <translation>Rotation Z</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>°</source>
        <translation>°</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>层：</source>
        <translation>Layer:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>点击切换原始轮廓 / 补偿后的轮廓</source>
        <translation>Click to switch between original / compensated contours</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../shell/slice_preview.cpp" line="+142"/>
        <source>预览：补偿轮廓</source>
        <translation>Preview: compensated contours</translation>
    </message>
    <message>
        <location line="+0"/>
        <location filename="../shell/slice_preview.cpp" line="+14"/>
        <source>预览：原始轮廓</source>
        <translation>Preview: original contours</translation>
    </message>
    <message>
        <location filename="../shell/model_list.cpp" line="-2"/>
        <source>选中所有模型</source>
        <translation>Select All</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>删除范围外模型</source>
        <translation>Delete Out-of-Bounds Models</translation>
    </message>
    <message>
        <location filename="../shell/save_workflow.cpp" line="-111"/>
        <source>目标是管道或套接字，不是文件</source>
        <translation>the target is a pipe or a socket, not a file</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>SLC 文件 (*.slc);;所有文件 (*.*)</source>
        <translation>SLC files (*.slc);;All files (*.*)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>SLC 已保存</source>
        <translation>SLC saved</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>SLC 保存失败：%1</source>
        <translation>Failed to save SLC: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>CLSP 文件 (*.clsp);;所有文件 (*.*)</source>
        <translation>CLSP files (*.clsp);;All files (*.*)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>CLSP 已保存</source>
        <translation>CLSP saved</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>CLSP 保存失败：%1</source>
        <translation>Failed to save CLSP: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>CLP 文件 (*.clp);;所有文件 (*.*)</source>
        <translation>CLP files (*.clp);;All files (*.*)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>CLP 已保存</source>
        <translation>CLP saved</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>CLP 保存失败：%1</source>
        <translation>Failed to save CLP: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>GCODE 文件 (*.gcode);;所有文件 (*.*)</source>
        <translation>G-code files (*.gcode);;All files (*.*)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>GCODE 已保存</source>
        <translation>G-code saved</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>GCODE 保存失败：%1</source>
        <translation>Failed to save G-code: %1</translation>
    </message>
    <message numerus="yes">
        <location line="+71"/>
        <source>%n 个模型超出成型范围，无法保存：请移动或删除范围外模型后重新切片</source>
        <translation>
            <numerusform>Not saved: %n model extends beyond the build volume. Move or delete it, then slice again</numerusform>
            <numerusform>Not saved: %n models extend beyond the build volume. Move or delete them, then slice again</numerusform>
        </translation>
    </message>
    <message>
        <location line="+20"/>
        <source>无法写入文件：%1</source>
        <translation>Cannot write file: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>无法写入文件：%1（%2）</source>
        <translation>Cannot write file: %1 (%2)</translation>
    </message>
    <message>
        <location line="+8"/>
        <location line="+43"/>
        <source>正在保存… %1%</source>
        <translation>Saving… %1%</translation>
    </message>
    <message>
        <location filename="../shell/slice_preview.cpp" line="-65"/>
        <source>内存不足，无法预览这一层。</source>
        <translation>Not enough memory to preview this layer.</translation>
    </message>
    <message>
        <location line="+51"/>
        <source>预览：SLC（光斑补偿）</source>
        <translation>Preview: SLC (spot compensation)</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>层 %1 / %2
层高 %3 mm</source>
        <translation>Layer %1 / %2
Layer height %3 mm</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>占平台 %1%</source>
        <translation>Plate coverage %1%</translation>
    </message>
    <message>
        <location filename="../shell/slice_state.cpp" line="+53"/>
        <source>保存SLC</source>
        <translation>Save SLC</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>保存CLSP</source>
        <translation>Save CLSP</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>保存CLP</source>
        <translation>Save CLP</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>保存GCODE</source>
        <translation>Save G-code</translation>
    </message>
    <message>
        <location filename="../shell/slice_workflow.cpp" line="-52"/>
        <source>请先导入模型</source>
        <translation>Please import a model first</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>切片参数未变化，无需重新切片。</source>
        <translation>Slice parameters have not changed; no need to slice again.</translation>
    </message>
    <message>
        <location line="+14"/>
        <location line="+65"/>
        <source>正在切片… %1%</source>
        <translation>Slicing… %1%</translation>
    </message>
    <message>
        <location line="-46"/>
        <source>切片失败：%1</source>
        <translation>Slicing failed: %1</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无有效层</source>
        <translation>No valid layers</translation>
    </message>
    <message numerus="yes">
        <location line="+36"/>
        <source>切片完成：%n 个模型超出成型范围，移动或删除后才能保存</source>
        <translation>
            <numerusform>Sliced: %n model extends beyond the build volume; move or delete it before saving</numerusform>
            <numerusform>Sliced: %n models extend beyond the build volume; move or delete them before saving</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../shell/transform_fields.cpp" line="+105"/>
        <source>选择模型文件</source>
        <translation>Select Model File</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>3D 模型 (*.stl *.step *.stp);;STL 文件 (*.stl);;STEP 文件 (*.step *.stp);;所有文件 (*.*)</source>
        <translation>3D models (*.stl *.step *.stp);;STL files (*.stl);;STEP files (*.step *.stp);;All files (*.*)</translation>
    </message>
    <message>
        <location filename="../shell/window_refresh.cpp" line="+65"/>
        <source>模型数量：%1</source>
        <translation>Models: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>当前选中：#%1</source>
        <translation>Selected: #%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>当前选中 %1 个模型</source>
        <translation>%1 models selected</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>当前未选中模型</source>
        <translation>No model selected</translation>
    </message>
    <message>
        <location line="+129"/>
        <source>%1
三角形：%2</source>
        <translation>%1
Triangles: %2</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>设备：无</source>
        <translation>Device: none</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>切片：无</source>
        <translation>Slice profile: none</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>工艺：无</source>
        <translation>Process: none</translation>
    </message>
</context>
<context>
    <name>CheckUpdateMessageOverlayWidget</name>
    <message>
        <location filename="../update/check_update_message_overlay.cpp" line="+49"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>×</source>
        <translation>×</translation>
    </message>
</context>
<context>
    <name>DevicePageWidget</name>
    <message>
        <location filename="../pages/added_devices.cpp" line="+373"/>
        <source>其它</source>
        <translation>Other</translation>
    </message>
    <message>
        <location filename="../pages/device_page.cpp" line="+90"/>
        <source>设备参数</source>
        <translation>Device Parameters</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>请添加设备</source>
        <translation>Please add a device</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>删除设备</source>
        <translation>Delete Device</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../pages/device_page_overlay.cpp" line="+310"/>
        <source>添加设备</source>
        <translation>Add Device</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>成型尺寸</source>
        <translation>Build Volume</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>与主界面 3D 视图中的成型工作区尺寸一致（毫米）。</source>
        <translation>Matches the build area size in the 3D view of the main window (mm).</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Y</source>
        <translation>Y</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Z</source>
        <translation>Z</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>设备原点</source>
        <translation>Device Origin</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>俯视与 3D 台面 XY 一致：上为 Y 较大一侧。所选点作为显示坐标原点，与 3D/切片预览一致（需点「保存」）。</source>
        <translation>Top view, matching the XY of the 3D plate: up is the side with larger Y. The selected point becomes the origin of the displayed coordinates, as in the 3D and slice previews (click &quot;Save&quot; to apply).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>左下</source>
        <translation>Bottom left</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>左上</source>
        <translation>Top left</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>右下</source>
        <translation>Bottom right</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>右上</source>
        <translation>Top right</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>中间</source>
        <translation>Center</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>设备IP</source>
        <translation>Device IP</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>输出</source>
        <translation>Output</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>输出格式</source>
        <translation>Output format</translation>
    </message>
    <message>
        <location line="+5"/>
        <location filename="../pages/device_page_list.cpp" line="+97"/>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <location filename="../pages/device_page_editor.cpp" line="+293"/>
        <source>设备参数已保存。</source>
        <translation>Device parameters saved.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>设备参数未能保存：无法写入设置文件 %1。</source>
        <translation>The device parameters were not saved: the settings file %1 cannot be written.</translation>
    </message>
    <message>
        <location filename="../pages/device_page_list.cpp" line="+79"/>
        <source>存储的设备列表无法读取，其原文已另存为设置项 %1（设置文件 %2）。</source>
        <translation>The stored device list could not be read. Its text was kept as the setting %1 (settings file %2).</translation>
    </message>
    <message>
        <location line="+131"/>
        <source>已删除设备：%1</source>
        <translation>Device deleted: %1</translation>
    </message>
    <message>
        <location filename="../pages/device_page_overlay.cpp" line="-273"/>
        <source>设备名称 · %1</source>
        <translation>Device name · %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>自定义名称不能为空。</source>
        <translation>The custom name cannot be empty.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>已存在同名设备，请修改自定义名称。（%1）</source>
        <translation>A device with this name already exists. Please change the custom name. (%1)</translation>
    </message>
    <message>
        <location line="+266"/>
        <source>搜索设备</source>
        <translation>Search Devices</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>设置自定义名称</source>
        <translation>Set Custom Name</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>自定义名称</source>
        <translation>Custom name</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>搜索设备功能待接入。</source>
        <translation>Device search is not available yet.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>已添加设备：%1</source>
        <translation>Device added: %1</translation>
    </message>
</context>
<context>
    <name>GLViewport</name>
    <message>
        <location filename="../view3d/gl_viewport.cpp" line="+282"/>
        <source>选中所有模型</source>
        <translation>Select All</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>移动</source>
        <translation>Move</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>旋转</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>删除选中</source>
        <translation>Delete Selected</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>删除范围外模型</source>
        <translation>Delete Out-of-Bounds Models</translation>
    </message>
</context>
<context>
    <name>IsolatedCall</name>
    <message>
        <location filename="../scene/isolated_call.cpp" line="+121"/>
        <source>读取程序未能在 %1 秒内完成</source>
        <translation>The reader process did not finish within %1 seconds</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>读取程序崩溃（信号 %1）</source>
        <translation>The reader process crashed (signal %1)</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>读取程序结束时未给出结果</source>
        <translation>The reader process exited without a result</translation>
    </message>
</context>
<context>
    <name>MaterialPageWidget</name>
    <message>
        <location filename="../pages/material_add_overlay.cpp" line="+251"/>
        <location line="+12"/>
        <source>无法读取自定义工艺模板。</source>
        <translation>Unable to read the custom process template.</translation>
    </message>
    <message>
        <location line="-7"/>
        <source>请输入自定义名称。</source>
        <translation>Please enter a custom name.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>工艺</source>
        <translation>Process</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>已存在同名工艺，请修改自定义名称。</source>
        <translation>A process with this name already exists. Please change the custom name.</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>已添加工艺：%1</source>
        <translation>Process added: %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <location filename="../pages/material_page.cpp" line="+589"/>
        <source>添加工艺</source>
        <translation>Add Process</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>设置自定义名称</source>
        <translation>Set Custom Name</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>最终名称将自动生成为“模板名-自定义名称”。</source>
        <translation>The final name is generated automatically as &quot;Template name-Custom name&quot;.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>自定义名称</source>
        <translation>Custom name</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../pages/material_page.cpp" line="-498"/>
        <source>存储的工艺列表无法读取，其原文已另存为设置项 %1（设置文件 %2）。</source>
        <translation>The stored process list could not be read. Its text was kept as the setting %1 (settings file %2).</translation>
    </message>
    <message>
        <location line="+147"/>
        <location line="+1"/>
        <location line="+1"/>
        <source>层</source>
        <translation>layers</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <location line="+56"/>
        <location line="+302"/>
        <source>工艺选用</source>
        <translation>Use this process</translation>
    </message>
    <message>
        <location line="-237"/>
        <location line="+3"/>
        <source>其它</source>
        <translation>Other</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>删除选中的自定义工艺（左侧选中行或工艺选用为自定义时可用）。</source>
        <translation>Delete the selected custom process (available when a custom process is selected in the list on the left or is the process in use).</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>内置工艺不可删除。请在列表中选中自定义工艺，或将「工艺选用」圆钮点到自定义工艺上。</source>
        <translation>Built-in processes cannot be deleted. Select a custom process in the list, or click the &quot;Use this process&quot; radio button of a custom process.</translation>
    </message>
    <message>
        <location line="+74"/>
        <source>工艺参数已保存。</source>
        <translation>Process parameters saved.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>工艺参数未能保存：无法写入设置文件 %1。</source>
        <translation>The process parameters were not saved: the settings file %1 cannot be written.</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>已删除工艺。</source>
        <translation>Process deleted.</translation>
    </message>
    <message>
        <location line="+63"/>
        <source>工艺参数</source>
        <translation>Process Parameters</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>预热温度</source>
        <translation>Preheat temperature</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>打印温度</source>
        <translation>Print temperature</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>成型仓温度</source>
        <translation>Build chamber temperature</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>°C</source>
        <translation>°C</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>悬空</source>
        <translation>Overhang</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>预热悬空层数</source>
        <translation>Preheat overhang layers</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>前悬空层数</source>
        <translation>Overhang layers before</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>后悬空层数</source>
        <translation>Overhang layers after</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>悬空等待时间</source>
        <translation>Overhang wait time</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>删除工艺</source>
        <translation>Delete Process</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>请添加工艺</source>
        <translation>Please add a process</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../scene/undo_commands.cpp" line="+94"/>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location filename="../update/app_update_checker.cpp" line="-1"/>
        <location filename="../update/https_transfer.cpp" line="+390"/>
        <location filename="../update/update_available_overlay.cpp" line="+345"/>
        <location filename="../update/update_jobs.cpp" line="+56"/>
        <source>已取消下载</source>
        <translation>Download cancelled</translation>
    </message>
    <message>
        <location filename="../update/https_transfer.cpp" line="-26"/>
        <source>无法写入文件：%1</source>
        <translation>Cannot write file: %1</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>写入磁盘失败</source>
        <translation>Failed to write to disk</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>下载失败：HTTP %1</source>
        <translation>Download failed: HTTP %1</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>未收到文件数据</source>
        <translation>No file data received</translation>
    </message>
    <message>
        <location filename="../update/update_jobs.cpp" line="+21"/>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
</context>
<context>
    <name>SlicePageWidget</name>
    <message>
        <location filename="../pages/slice_page_widget.cpp" line="+32"/>
        <location line="+25"/>
        <source>层</source>
        <translation>Layer</translation>
    </message>
    <message>
        <location line="-24"/>
        <source>速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>激光</source>
        <translation>Laser</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>填充</source>
        <translation>Hatch</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>补偿</source>
        <translation>Compensation</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>层厚</source>
        <translation>Layer thickness</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+4"/>
        <location line="+10"/>
        <location line="+6"/>
        <location line="+2"/>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <location line="-21"/>
        <source>轮廓数</source>
        <translation>Contour count</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>轮廓间距</source>
        <translation>Contour spacing</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>轮廓速度</source>
        <translation>Contour speed</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+2"/>
        <source>mm/s</source>
        <translation>mm/s</translation>
    </message>
    <message>
        <location line="-1"/>
        <source>填充速度</source>
        <translation>Hatch speed</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>轮廓扫描功率</source>
        <translation>Contour power</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+2"/>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <location line="-1"/>
        <source>填充扫描功率</source>
        <translation>Hatch power</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>填充间距</source>
        <translation>Hatch spacing</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>填充角度</source>
        <translation>Hatch angle</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+2"/>
        <source>deg</source>
        <translation>deg</translation>
    </message>
    <message>
        <location line="-1"/>
        <source>层间交错角</source>
        <translation>Layer rotation angle</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>填充-轮廓间隙</source>
        <translation>Hatch-contour gap</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>光斑</source>
        <translation>Spot</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>在「最后一圈偏移轮廓」（最靠近填充域的那圈橙色线）内侧再留出本数值；偏移圈数大于 1 时，外侧橙色线不是间隙基准。预览全显时绿色画在最上层，便于对齐到该内侧边界。</source>
        <translation>Leaves this distance inside the &quot;last offset contour&quot; (the orange ring closest to the hatch area). With more than one offset ring, the outer orange rings are not the reference for the gap. When the preview shows everything, green is drawn on top so it can be aligned with this inner boundary.</translation>
    </message>
    <message>
        <location line="+213"/>
        <source>请输入自定义名称。</source>
        <translation>Please enter a custom name.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>已存在同名切片配置，请修改自定义名称。</source>
        <translation>A slice profile with this name already exists. Please change the custom name.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>已添加切片配置：%1</source>
        <translation>Slice profile added: %1</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>已删除切片配置。</source>
        <translation>Slice profile deleted.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>切片参数已保存。</source>
        <translation>Slice parameters saved.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>切片参数未能保存：无法写入设置文件 %1。</source>
        <translation>The slice parameters were not saved: the settings file %1 cannot be written.</translation>
    </message>
    <message>
        <location line="+21"/>
        <location line="+151"/>
        <source>切片选用</source>
        <translation>Use this profile</translation>
    </message>
    <message>
        <location line="-15"/>
        <source>切片参数</source>
        <translation>Slice Parameters</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+6"/>
        <source>添加切片配置</source>
        <translation>Add Profile</translation>
    </message>
    <message>
        <location line="-5"/>
        <source>删除切片配置</source>
        <translation>Delete Profile</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>请添加切片配置</source>
        <translation>Please add a slice profile</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>设置自定义名称</source>
        <translation>Set Custom Name</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>自定义名称</source>
        <translation>Custom name</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../pages/slice_profile_state.cpp" line="+82"/>
        <source>%1 · %2 mm</source>
        <translation>%1 · %2 mm</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>存储的切片配置列表无法读取，其原文已另存为设置项 %1（设置文件 %2）。</source>
        <translation>The stored slice profile list could not be read. Its text was kept as the setting %1 (settings file %2).</translation>
    </message>
    <message>
        <location line="+122"/>
        <source>配置 1</source>
        <translation>Profile 1</translation>
    </message>
</context>
<context>
    <name>SlicePathCanvas</name>
    <message>
        <location filename="../shell/slice_path_canvas.cpp" line="+109"/>
        <source>按住鼠标中键或右键拖动平移，滚轮缩放，双击左键还原视图</source>
        <translation>Drag with the middle or right mouse button to pan, scroll to zoom, double-click to reset the view</translation>
    </message>
    <message>
        <location line="+191"/>
        <source>引擎交线</source>
        <translation>Engine intersection lines</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>外轮廓</source>
        <translation>Outer contours</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>内轮廓</source>
        <translation>Inner contours</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>原始线段</source>
        <translation>Original segments</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>偏移轮廓</source>
        <translation>Offset contours</translation>
    </message>
    <message numerus="yes">
        <location line="+0"/>
        <source>偏移轮廓（+%1 圈）</source>
        <translation>
            <numerusform>Offset contours (+%1 ring)</numerusform>
            <numerusform>Offset contours (+%1 rings)</numerusform>
        </translation>
    </message>
    <message>
        <location line="+2"/>
        <source>填充线</source>
        <translation>Hatch lines</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>填充域轮廓</source>
        <translation>Hatch area boundary</translation>
    </message>
</context>
<context>
    <name>UpdateAvailableOverlayWidget</name>
    <message>
        <location filename="../update/update_available_overlay.cpp" line="-158"/>
        <source>发现新版本</source>
        <translation>New Version Available</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+164"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="-163"/>
        <source>下载并安装</source>
        <translation>Download and Install</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+96"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="-65"/>
        <source>可用更新：%1</source>
        <translation>Available version: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>当前版本：%1</source>
        <translation>Current version: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>有可用的更新版本。
是否更新？</source>
        <translation>An update is available.
Do you want to update?</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>当前发行版未提供可用的 .exe 安装包附件，无法在此自动下载。
请稍后再试或联系发布方。</source>
        <translation>This release has no .exe installer attached, so it cannot be downloaded automatically here.
Please try again later or contact the publisher.</translation>
    </message>
    <message>
        <location line="+67"/>
        <source>正在下载安装包…</source>
        <translation>Downloading installer…</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>无法启动安装程序</source>
        <translation>Unable to start the installer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>安装包已下载至：
%1
请手动双击运行。</source>
        <translation>The installer was downloaded to:
%1
Please double-click it to run it manually.</translation>
    </message>
</context>
</TS>
